#include "processor/Dovedez_HalvornAudioProcessor.h"

#include "convolution/DspHelpers.h"

#include "processor/ChoiceRules.h"
#include "processor/StateDocument.h"

#include <cmath>
#include <cstring>
#include <iostream>

namespace
{
    using P = ParameterTable::Index;

    // Working buffer reserved up front so that no later block needs to grow it.
    constexpr int minimumReservedBlockLength = 8192;

    // How long the old sound takes to fade when the IR sum gets shorter: a cut
    // clicks, and much longer would be heard as the old cabinet lingering.
    constexpr double fadeSeconds = 0.015;
}

//==============================================================================
Dovedez_HalvornAudioProcessor::Dovedez_HalvornAudioProcessor()
    // The framework's default buses start switched off, which a plug-in host
    // reads as an effect with no inputs and no outputs. A host or the window
    // still sets its own channel counts (setPlayConfigDetails).
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true).withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The tooltip window is made with the first editor (createEditor): building
    // a component needs the GUI side of the framework, which a host scanning
    // plug-ins or a headless renderer does not have.
    for (int i = 0; i < ParameterTable::numParameters; ++i)
        parameters[(size_t) i].store (ParameterTable::entries[(size_t) i].defaultValue, std::memory_order_relaxed);

    // Hosts see each value with its real range and default (the base owns them).
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        hostParameters[(size_t) i] = new HostParameter (*this, i);
        addParameter (hostParameters[(size_t) i]);
    }

    refreshFlag.store (true, std::memory_order_release);
}

Dovedez_HalvornAudioProcessor::~Dovedez_HalvornAudioProcessor()
{
    hostNotifier.close();
    cancelPendingUpdate();
    worker.stop();
    delete heldBack;
}

//==============================================================================
const juce::String Dovedez_HalvornAudioProcessor::getName() const { return "Dovedez_Halvorn"; }
double Dovedez_HalvornAudioProcessor::getTailLengthSeconds() const
{
    const auto rate = getSampleRate();
    return rate > 0.0 ? (double) tailSamples.load (std::memory_order_relaxed) / rate : 0.0;
}

void Dovedez_HalvornAudioProcessor::releaseResources()
{
    // The worker only runs while the host plays; the prepared sound stays.
    worker.stop();
    hostNotifier.stop();
}
bool Dovedez_HalvornAudioProcessor::acceptsMidi() const { return false; }
bool Dovedez_HalvornAudioProcessor::producesMidi() const { return false; }
bool Dovedez_HalvornAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* Dovedez_HalvornAudioProcessor::createEditor()
{
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow>();

    return createHalvornEditor (*this);
}

int Dovedez_HalvornAudioProcessor::getNumPrograms() { return 0; }
int Dovedez_HalvornAudioProcessor::getCurrentProgram() { return 0; }
void Dovedez_HalvornAudioProcessor::setCurrentProgram (int) {}
const juce::String Dovedez_HalvornAudioProcessor::getProgramName (int) { return {}; }
void Dovedez_HalvornAudioProcessor::changeProgramName (int, const juce::String&) {}

const juce::String Dovedez_HalvornAudioProcessor::getInputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
const juce::String Dovedez_HalvornAudioProcessor::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool Dovedez_HalvornAudioProcessor::isInputChannelStereoPair (int) const { return true; }
bool Dovedez_HalvornAudioProcessor::isOutputChannelStereoPair (int) const { return true; }
bool Dovedez_HalvornAudioProcessor::silenceInProducesSilenceOut() const { return false; }

bool Dovedez_HalvornAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The convolution always gives two output channels (mono input feeds both),
    // so a host must not offer a mono output bus, whose buffer could not take them.
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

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

    if (order == std::memory_order_release && newValue != 0.0f)
        worker.wake();
}

void Dovedez_HalvornAudioProcessor::setParameterFromEditor (int index, float newValue)
{
    if (! ParameterTable::isValidIndex (index))
        return;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    setParameter (index, newValue);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // Hosts listen in normalised values.
    auto* hostParameter = hostParameters[(size_t) index];
    hostParameter->sendValueChangedMessageToListeners (hostParameter->normalise (newValue));
}

void Dovedez_HalvornAudioProcessor::setParameterFromHost (int index, float newValue)
{
    // The clip status is the processor's to report, not the host's to set.
    if (! ParameterTable::isValidIndex (index) || index == P::has_clipped)
        return;

    // Hosts repeat unchanged values (automation playback, restoring defaults):
    // only a change is worth an IR reload.
    if (value (index) == newValue)
        return;

    ChoiceRules::Values before {};
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = value ((int) i);

    // The editor's radio buttons cannot be clicked off: the host keeps the
    // selection it tried to remove and hears so.
    if (ChoiceRules::switchesOffTheLastChoice (before, index, newValue))
    {
        hostNotifier.markChangedAfterTheWrite (index);
        return;
    }

    auto after = before;
    std::array<bool, ParameterTable::numParameters> correctedByRule {};
    ChoiceRules::apply (after, index, newValue, [&correctedByRule] (const ChoiceRules::Change& change)
    {
        correctedByRule[(size_t) change.index] = true;
    });

    // All values first, then the requests: a raised flag publishes the choices before it.
    std::array<bool, ParameterTable::numParameters> changed {};
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    for (size_t i = 0; i < after.size(); ++i)
    {
        // Bitwise, so that a NaN left as it was counts as unchanged.
        changed[i] = std::memcmp (&after[i], &before[i], sizeof (float)) != 0; // NOLINT(bugprone-suspicious-memory-comparison)
        if (changed[i])
            setParameter ((int) i, after[i]);
    }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i])
            if (const auto request = ParameterTable::entries[i].request; request != ParameterTable::noRequest)
                raise (request);

    if (changed[P::eco_mode])
        raise (P::eco_mode__was_toggled);

    // The host believes what it wrote; whatever a rule made different, it hears.
    for (size_t i = 0; i < correctedByRule.size(); ++i)
        if (correctedByRule[i])
            hostNotifier.markChangedAfterTheWrite ((int) i);
}

void Dovedez_HalvornAudioProcessor::tellHostWhereItsWriteLanded (int index) noexcept
{
    hostNotifier.markChangedAfterTheWrite (index);
}

void Dovedez_HalvornAudioProcessor::tellHost (int index)
{
    // Told as a complete edit, as a control the user moved would be.
    auto* hostParameter = hostParameters[(size_t) index];
    hostParameter->beginChangeGesture();
    hostParameter->sendValueChangedMessageToListeners (hostParameter->normalise (value (index)));
    hostParameter->endChangeGesture();
}

float Dovedez_HalvornAudioProcessor::getParameterValue (int index) const noexcept
{
    return ParameterTable::isValidIndex (index) ? parameters[(size_t) index].load (std::memory_order_relaxed)
                                                : 0.0f;
}

void Dovedez_HalvornAudioProcessor::setIRLibraryRoot (const juce::File& folder)
{
    builder.setIRLibraryRoot (folder);
}

//==============================================================================
void Dovedez_HalvornAudioProcessor::prepareToPlay (double sampleRate, int)
{
    worker.stop();
    servesInBackground.store (! isNonRealtime());
    preparedInputChannels = getTotalNumInputChannels();
    preparedBufferChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    preparedBlockLength = juce::jmax (1, getBlockSize());

    builder.setIRFolderForSampleRate (sampleRate);
    convolver.setFadeLength (juce::roundToInt (sampleRate * fadeSeconds));

    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR })
        raise (flag);

    // Sized for the largest block we expect, so the audio thread never grows it.
    convolvedBlock.setSize (juce::jmax (2, getTotalNumInputChannels()),
                            juce::jmax (getBlockSize(), minimumReservedBlockLength));

    std::cout << "\n..............................\n\n"
              << std::endl;
    std::cout << "\nSample Rate:\t" << "\t" << getSampleRate() << std::endl;
    std::cout << "\nsamplesPerBlock:\t" << getBlockSize() << std::endl;
    std::cout << "\ngetNumInputChannels():\t" << "\t" << getTotalNumInputChannels() << std::endl;
    std::cout << "getMainBusNumInputChannels():\t" << getMainBusNumInputChannels() << std::endl;
    std::cout << "getNumOutputChannels():\t" << "\t" << getTotalNumOutputChannels() << std::endl;
    std::cout << "getMainBusNumOutputChannels():\t" << getMainBusNumOutputChannels() << std::endl;
    std::cout << "\n.....prepareToPlay() done.....\n\n"
              << std::endl;

    // Also offline: asleep it costs nothing, and it is there at once if the
    // host goes back to real time.
    worker.start();
    hostNotifier.start();
}

void Dovedez_HalvornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numInputChannels = getTotalNumInputChannels();

    // The host's writes for this block have returned: what they changed can be told.
    hostNotifier.passOnMarked();

    if (! servesInBackground.load (std::memory_order_relaxed) && ! isNonRealtime())
        handRequestsToTheWorker();

    if (servesInBackground.load (std::memory_order_relaxed))
    {
        // A host may turn offline between blocks without preparing again
        // (plug-in wrappers pass it on with every block). Offline, waiting is
        // allowed and every render must be the same: the worker's answer to
        // the requests raised so far is taken before this block is convolved.
        if (isNonRealtime())
            waitForWorkerToServeRequests();
        takeOverPreparedConvolver();
    }
    else if (! convolver.isFading())
    {
        // A change raised during a fade is served once it has ended. Offline
        // the old engine may be freed right here.
        if (auto prepared = serveRequests (buffer.getNumSamples(), buffer.getNumChannels()))
        {
            publishTailLength (prepared->getIRSupport());
            std::unique_ptr<PartitionedConvolver> replaced (convolver.swapInConvolver (prepared.release()));
        }
    }

    convolver.convolveBlock (buffer, numInputChannels, convolvedBlock);
    passOnFadedConvolvers();
    copyIntoHostBuffer (buffer);

    guardOutput (buffer);
}

std::unique_ptr<PartitionedConvolver> Dovedez_HalvornAudioProcessor::serveRequests (int blockLength, int bufferChannels)
{
    // Load requests: taken (1 -> 0) before the work, so one raised meanwhile is served next time.
    if (takeLoadRequest (P::mic1_load_new_IR))
    {
        builder.loadMicIR (1, value (P::mic1_is_selected_SM57), value (P::mic1_is_selected_C414),
                           value (P::mic1_is_selected_MD421), value (P::mic1_is_selected_SM7B),
                           value (P::mic1_is_selected_U87), value (P::mic1_position),
                           value (P::mic1_distance), value (P::amp1_presence), value (P::ts1_is_selected));
        raise (P::create_new_IRsum);
    }

    if (takeLoadRequest (P::mic2_load_new_IR))
    {
        builder.loadMicIR (2, value (P::mic2_is_selected_SM57), value (P::mic2_is_selected_C414),
                           value (P::mic2_is_selected_MD421), value (P::mic2_is_selected_SM7B),
                           value (P::mic2_is_selected_U87), value (P::mic2_position),
                           value (P::mic2_distance), value (P::amp2_presence), value (P::ts2_is_selected));
        raise (P::create_new_IRsum);
    }

    if (takeLoadRequest (P::room_load_new_IR))
    {
        builder.loadRoomIR (value (P::room_is_selected_NT5), value (P::room_is_selected_U87),
                            value (P::live_room_is_selected), value (P::dead_room_is_selected),
                            value (P::room1_is_selected), value (P::room2_is_selected),
                            value (P::ts_room_is_selected), value (P::room_presence));
        raise (P::create_new_IRsum);
    }

    // Rebuild request: any value but 0 counts, NaN included.
    if (! takeRebuildRequest())
        return {};

    builder.buildIRSum (builder.getLoadedIR (0), builder.getLoadedIR (1), builder.getLoadedIR (2),
                        value (P::mic1_is_activated), value (P::mic2_is_activated), value (P::room_is_activated),
                        value (P::solo1_is_selected), value (P::solo2_is_selected), value (P::solo_room_is_selected),
                        finiteValue (P::balance), finiteValue (P::room_balance), preparedInputChannels);
    builder.prepareConvolution (blockLength, value (P::eco_mode));
    builder.setConvolutionIR (builder.getIRSum());

    std::cout << "\nbuffer.getNumChannels():\t" << bufferChannels << "\n"
              << std::endl;
    return builder.releasePreparedEngine (preparedInputChannels);
}

void Dovedez_HalvornAudioProcessor::handRequestsToTheWorker() noexcept
{
    // Prepared offline, now in real time: from this block on the worker serves,
    // with the builder as this thread left it; this thread goes on convolving
    // with the engine it built offline.
    servesInBackground.store (true);
    worker.wake();
}

void Dovedez_HalvornAudioProcessor::serveRequestsInBackground()
{
    // Asleep until woken; an offline-prepared processor leaves the requests
    // to the audio thread until the host goes real time.
    if (! servesInBackground.load())
        return;

    workerServing.store (true);
    handOver.freeRetired();

    if (auto prepared = serveRequests (preparedBlockLength, preparedBufferChannels))
    {
        const auto tail = prepared->getIRSupport();
        handOver.post (std::move (prepared));
        publishTailLength (tail);
    }
    workerServing.store (false);
}

bool Dovedez_HalvornAudioProcessor::requestsPending() const noexcept
{
    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR })
        if (value (flag) == 1.0f)
            return true;
    return value (P::create_new_IRsum) != 0.0f;
}

void Dovedez_HalvornAudioProcessor::waitForWorkerToServeRequests()
{
    // The worker marks itself serving before it takes a request, so "nothing
    // raised and not serving" means everything raised so far has been posted.
    // Bounded, in case the worker is stopped (a host processing after release).
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000;

    while (worker.isRunning() && juce::Time::getMillisecondCounter() < giveUpAt)
    {
        if (! requestsPending() && ! workerServing.load())
        {
            // A replaced convolver may still wait for a free slot: let the worker free one.
            if (heldBack == nullptr || handOver.retire (heldBack))
            {
                heldBack = nullptr;
                return;
            }
        }
        juce::Thread::sleep (1);
    }
}

void Dovedez_HalvornAudioProcessor::takeOverPreparedConvolver() noexcept
{
    // A replaced convolver goes back to the worker to be freed; if every slot is
    // still full, it waits here and no new one is taken until it is gone.
    if (heldBack != nullptr)
    {
        if (! handOver.retire (heldBack))
            return;
        heldBack = nullptr;
        worker.wake();
    }

    // A newer engine waits in the hand-over until the old sound has faded;
    // one posted meanwhile supersedes it there.
    if (convolver.isFading())
        return;

    if (auto* fresh = handOver.takeFresh())
    {
        auto* replaced = convolver.swapInConvolver (fresh);
        if (! handOver.retire (replaced))
            heldBack = replaced;
        worker.wake(); // to free the replaced one
    }
}

void Dovedez_HalvornAudioProcessor::passOnFadedConvolvers() noexcept
{
    // Served by the worker, it frees them; offline this thread may.
    while (heldBack == nullptr)
    {
        auto* faded = convolver.releaseFadedConvolver();
        if (faded == nullptr)
            return;

        if (! servesInBackground.load (std::memory_order_relaxed))
        {
            std::unique_ptr<PartitionedConvolver> freedHere (faded);
            continue;
        }

        if (! handOver.retire (faded))
            heldBack = faded;
        worker.wake();
    }
}

void Dovedez_HalvornAudioProcessor::copyIntoHostBuffer (juce::AudioBuffer<float>& buffer) const noexcept
{
    // The host's buffer keeps its shape: it usually wraps the host's own
    // channel memory, and giving it another channel count would make it
    // allocate storage of its own that the host never reads (or, in some
    // wrappers, write past the host's channels). Channels the result lacks
    // (a mono input before any IR sum exists) go out silent.
    const int length = buffer.getNumSamples();
    const int shared = juce::jmin (buffer.getNumChannels(), convolvedBlock.getNumChannels());

    for (int ch = 0; ch < shared; ++ch)
        buffer.copyFrom (ch, 0, convolvedBlock, ch, 0, length);
    for (int ch = shared; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, length);
}

void Dovedez_HalvornAudioProcessor::publishTailLength (int samples)
{
    // The host hears of it on the message thread: a host may answer a change
    // by re-preparing the processor at once, which must never happen on the
    // worker (prepareToPlay stops the worker) or in the middle of a block.
    if (tailSamples.exchange (samples, std::memory_order_relaxed) != samples)
        triggerAsyncUpdate();
}

void Dovedez_HalvornAudioProcessor::handleAsyncUpdate()
{
    updateHostDisplay (ChangeDetails().withLatencyChanged (true));
}

void Dovedez_HalvornAudioProcessor::guardOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    // A block above full scale goes out silent. A non-finite sample (NaN or
    // infinity from upstream) would also sit in the convolution's tail for
    // good: mute that block the same way and let the tail start afresh.
    const bool finite = DspHelpers::allFinite (buffer);

    if (! finite)
        convolver.clearTail();

    if (! finite || buffer.getMagnitude (0, buffer.getNumSamples()) > 1.0f)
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

float Dovedez_HalvornAudioProcessor::finiteValue (int index) const noexcept
{
    // A non-finite balance from a host would make every sample of the mix NaN.
    const auto v = value (index);
    return std::isfinite (v) ? v : ParameterTable::entries[(size_t) index].defaultValue;
}

void Dovedez_HalvornAudioProcessor::raise (int flagIndex) noexcept
{
    parameters[(size_t) flagIndex].store (1.0f, std::memory_order_release);
    worker.wake();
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
    {
        // totalNumParam comes back too, under an index no parameter has.
        if (! ParameterTable::isValidIndex (v.parameterIndex))
            continue;

        const auto previous = getParameterValue (v.parameterIndex);
        setParameter (v.parameterIndex, v.value);

        // A host shows (and may later write back) what it last heard of each
        // parameter; its controls must follow the restored values.
        if (previous != v.value)
        {
            auto* hostParameter = hostParameters[(size_t) v.parameterIndex];
            hostParameter->sendValueChangedMessageToListeners (hostParameter->normalise (v.value));
        }
    }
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
