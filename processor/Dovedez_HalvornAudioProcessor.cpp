#include "processor/Dovedez_HalvornAudioProcessor.h"

#include "processor/StateDocument.h"

#include <iostream>

namespace
{
    using P = ParameterTable::Index;

    // Working buffer reserved up front so that no later block needs to grow it.
    constexpr int minimumReservedBlockLength = 8192;
}

//==============================================================================
Dovedez_HalvornAudioProcessor::Dovedez_HalvornAudioProcessor()
{
    // The tooltip window is made with the first editor (createEditor): building
    // a component needs the GUI side of the framework, which a host scanning
    // plug-ins or a headless renderer does not have.
    for (int i = 0; i < ParameterTable::numParameters; ++i)
        parameters[(size_t) i].store (ParameterTable::entries[(size_t) i].defaultValue, std::memory_order_relaxed);

    refreshFlag.store (true, std::memory_order_release);
}

Dovedez_HalvornAudioProcessor::~Dovedez_HalvornAudioProcessor() = default;

//==============================================================================
const juce::String Dovedez_HalvornAudioProcessor::getName() const    { return "Dovedez_Halvorn"; }
void Dovedez_HalvornAudioProcessor::releaseResources()               {}
double Dovedez_HalvornAudioProcessor::getTailLengthSeconds() const   { return 0.0; }
bool Dovedez_HalvornAudioProcessor::acceptsMidi() const              { return false; }
bool Dovedez_HalvornAudioProcessor::producesMidi() const             { return false; }
bool Dovedez_HalvornAudioProcessor::hasEditor() const                { return true; }

juce::AudioProcessorEditor* Dovedez_HalvornAudioProcessor::createEditor()
{
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow>();

    return createHalvornEditor (*this);
}

int Dovedez_HalvornAudioProcessor::getNumPrograms()                               { return 0; }
int Dovedez_HalvornAudioProcessor::getCurrentProgram()                            { return 0; }
void Dovedez_HalvornAudioProcessor::setCurrentProgram (int)                       {}
const juce::String Dovedez_HalvornAudioProcessor::getProgramName (int)            { return {}; }
void Dovedez_HalvornAudioProcessor::changeProgramName (int, const juce::String&)  {}

const juce::String Dovedez_HalvornAudioProcessor::getInputChannelName (int channelIndex) const  { return juce::String (channelIndex + 1); }
const juce::String Dovedez_HalvornAudioProcessor::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool Dovedez_HalvornAudioProcessor::isInputChannelStereoPair (int) const   { return true; }
bool Dovedez_HalvornAudioProcessor::isOutputChannelStereoPair (int) const  { return true; }
bool Dovedez_HalvornAudioProcessor::silenceInProducesSilenceOut() const    { return false; }

//==============================================================================
int Dovedez_HalvornAudioProcessor::getNumParameters()
{
    return ParameterTable::numParameters;
}

const juce::String Dovedez_HalvornAudioProcessor::getParameterName (int index)
{
    return ParameterTable::isValidIndex (index) ? juce::String (ParameterTable::entries[(size_t) index].identifier)
                                                : juce::String();
}

float Dovedez_HalvornAudioProcessor::getParameter (int index)
{
    return getParameterValue (index);
}

const juce::String Dovedez_HalvornAudioProcessor::getParameterText (int index)
{
    return ParameterTable::isValidIndex (index) ? juce::String (getParameterValue (index), 0)
                                                : juce::String();
}

void Dovedez_HalvornAudioProcessor::setParameter (int index, float newValue)
{
    if (! ParameterTable::isValidIndex (index))
        return;

    // A raised flag publishes the choices written before it.
    const auto order = ParameterTable::entries[(size_t) index].kind == ParameterTable::Kind::flag
                         ? std::memory_order_release
                         : std::memory_order_relaxed;
    parameters[(size_t) index].store (newValue, order);
    refreshFlag.store (true, std::memory_order_release);
}

void Dovedez_HalvornAudioProcessor::setParameterFromEditor (int index, float newValue)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    setParameterNotifyingHost (index, newValue);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

float Dovedez_HalvornAudioProcessor::getParameterValue (int index) const noexcept
{
    return ParameterTable::isValidIndex (index) ? parameters[(size_t) index].load (std::memory_order_relaxed)
                                                : 0.0f;
}

void Dovedez_HalvornAudioProcessor::setIRLibraryRoot (const juce::File& folder)
{
    convolver.setIRLibraryRoot (folder);
}

//==============================================================================
void Dovedez_HalvornAudioProcessor::prepareToPlay (double sampleRate, int)
{
    convolver.setIRFolderForSampleRate (sampleRate);

    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR })
        raise (flag);

    // Sized for the largest block we expect, so the audio thread never grows it.
    convolvedBlock.setSize (juce::jmax (2, getTotalNumInputChannels()),
                            juce::jmax (getBlockSize(), minimumReservedBlockLength));

    std::cout << "\n..............................\n\n" << std::endl;
    std::cout << "\nSample Rate:\t" << "\t" << getSampleRate() << std::endl;
    std::cout << "\nsamplesPerBlock:\t" << getBlockSize() << std::endl;
    std::cout << "\ngetNumInputChannels():\t" << "\t" << getTotalNumInputChannels() << std::endl;
    std::cout << "getMainBusNumInputChannels():\t" << getMainBusNumInputChannels() << std::endl;
    std::cout << "getNumOutputChannels():\t" << "\t" << getTotalNumOutputChannels() << std::endl;
    std::cout << "getMainBusNumOutputChannels():\t" << getMainBusNumOutputChannels() << std::endl;
    std::cout << "\n.....prepareToPlay() done.....\n\n" << std::endl;
}

void Dovedez_HalvornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numInputChannels = getTotalNumInputChannels();

    // Load requests: taken (1 -> 0) before the work, so one raised meanwhile waits for the next block.
    if (takeLoadRequest (P::mic1_load_new_IR))
    {
        convolver.loadMicIR (1, value (P::mic1_is_selected_SM57), value (P::mic1_is_selected_C414),
                             value (P::mic1_is_selected_MD421), value (P::mic1_is_selected_SM7B),
                             value (P::mic1_is_selected_U87), value (P::mic1_position),
                             value (P::mic1_distance), value (P::amp1_presence), value (P::ts1_is_selected));
        raise (P::create_new_IRsum);
    }

    if (takeLoadRequest (P::mic2_load_new_IR))
    {
        convolver.loadMicIR (2, value (P::mic2_is_selected_SM57), value (P::mic2_is_selected_C414),
                             value (P::mic2_is_selected_MD421), value (P::mic2_is_selected_SM7B),
                             value (P::mic2_is_selected_U87), value (P::mic2_position),
                             value (P::mic2_distance), value (P::amp2_presence), value (P::ts2_is_selected));
        raise (P::create_new_IRsum);
    }

    if (takeLoadRequest (P::room_load_new_IR))
    {
        convolver.loadRoomIR (value (P::room_is_selected_NT5), value (P::room_is_selected_U87),
                              value (P::live_room_is_selected), value (P::dead_room_is_selected),
                              value (P::room1_is_selected), value (P::room2_is_selected),
                              value (P::ts_room_is_selected), value (P::room_presence));
        raise (P::create_new_IRsum);
    }

    // Rebuild request: any value but 0 counts, NaN included.
    if (takeRebuildRequest())
    {
        const auto previousLength = convolver.getIRSumLength();

        convolver.buildIRSum (convolver.getLoadedIR (0), convolver.getLoadedIR (1), convolver.getLoadedIR (2),
                              value (P::mic1_is_activated), value (P::mic2_is_activated), value (P::room_is_activated),
                              value (P::solo1_is_selected), value (P::solo2_is_selected), value (P::solo_room_is_selected),
                              value (P::balance), value (P::room_balance), numInputChannels);
        convolver.prepareConvolution (previousLength, buffer.getNumSamples(), value (P::eco_mode));
        convolver.setConvolutionIR (convolver.getIRSum());

        std::cout << "\nbuffer.getNumChannels():\t" << buffer.getNumChannels() << "\n" << std::endl;
    }

    // Convolve; the assignment copies into the host's channels when the shapes match.
    convolver.convolveBlock (buffer, numInputChannels, convolvedBlock);
    buffer = convolvedBlock;

    // Output guard: a block above full scale goes out silent.
    if (buffer.getMagnitude (0, buffer.getNumSamples()) > 1.0f)
    {
        buffer.clear();
        parameters[P::has_clipped].store (1.0f, std::memory_order_relaxed);
    }
    else
    {
        parameters[P::has_clipped].store (0.0f, std::memory_order_relaxed);
    }
}

//==============================================================================
float Dovedez_HalvornAudioProcessor::value (int index) const noexcept
{
    return parameters[(size_t) index].load (std::memory_order_relaxed);
}

void Dovedez_HalvornAudioProcessor::raise (int flagIndex) noexcept
{
    parameters[(size_t) flagIndex].store (1.0f, std::memory_order_release);
}

bool Dovedez_HalvornAudioProcessor::takeLoadRequest (int flagIndex) noexcept
{
    // Only exactly 1.0 is a request; any other value (0.5, NaN) is left as it is.
    auto expected = 1.0f;
    return parameters[(size_t) flagIndex].compare_exchange_strong (expected, 0.0f,
                                                                   std::memory_order_acquire,
                                                                   std::memory_order_relaxed);
}

bool Dovedez_HalvornAudioProcessor::takeRebuildRequest() noexcept
{
    auto& flag = parameters[P::create_new_IRsum];

    if (flag.load (std::memory_order_relaxed) == 0.0f)
        return false;

    flag.exchange (0.0f, std::memory_order_acquire);
    return true;
}

//==============================================================================
void Dovedez_HalvornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::array<float, ParameterTable::numParameters> snapshot {};

    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = parameters[i].load (std::memory_order_relaxed);

    StateDocument::writeContainer (StateDocument::makeXmlText (snapshot.data()), destData);
}

void Dovedez_HalvornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto restored = StateDocument::readContainer (data, sizeInBytes);

    if (! restored.has_value())
        return;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    for (const auto& v : *restored)
        setParameter (v.parameterIndex, v.value);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // The saved flags are normally 0; ask for the restored choices to be loaded.
    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR })
        raise (flag);

    refreshFlag.store (true, std::memory_order_release);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Dovedez_HalvornAudioProcessor();
}
