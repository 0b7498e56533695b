#pragma once

#include "convolution/CabinetConvolver.h"
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

/** The cabinet simulator as an audio plug-in processor.

    Its whole state is 41 indexed float parameters (see ParameterTable). Some of
    them are one-shot requests from the message thread to the audio thread
    (load an IR again, rebuild the IR sum) and one is a status going back
    (the last block clipped).

    Threading: the parameter values and refreshFlag are atomics shared between
    the message thread (editor, state save/restore) and the audio thread. A
    writer stores the choices first and raises a request flag with release
    order; processBlock takes a flag with acquire order by exchanging it to 0
    before serving it, so a request raised meanwhile is served in the next
    block, never lost. The CabinetConvolver is touched only by prepareToPlay
    and processBlock. A block without a raised request reads no file, prints
    nothing and allocates nothing.
*/
class Dovedez_HalvornAudioProcessor : public juce::AudioProcessor
{
public:
    Dovedez_HalvornAudioProcessor();
    ~Dovedez_HalvornAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    // The indexed parameter interface. JUCE 7 marks it deprecated; it is still the
    // interface this processor's parameters are defined by.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float newValue) override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;

    //==============================================================================
    /** What the editor calls for every write: stores the value through
        setParameter and tells the host's listeners. */
    void setParameterFromEditor (int index, float newValue);

    /** Reads a value without going through the deprecated virtual. */
    float getParameterValue (int index) const noexcept;

    /** The folder holding "IRs_Halvorn"; empty means beside the executable.
        Takes effect at the next prepareToPlay. */
    void setIRLibraryRoot (const juce::File& folder);

    /** Read-only view of the engine, for tools and tests. */
    const CabinetConvolver& getConvolver() const noexcept { return convolver; }

    /** True after construction, after every accepted setParameter and after a
        state restore; the editor clears it once its controls follow the values. */
    std::atomic<bool> refreshFlag { true };

private:
    float value (int index) const noexcept;
    void raise (int flagIndex) noexcept;
    bool takeLoadRequest (int flagIndex) noexcept;
    bool takeRebuildRequest() noexcept;

    std::array<std::atomic<float>, ParameterTable::numParameters> parameters;
    CabinetConvolver convolver;
    juce::AudioBuffer<float> convolvedBlock; // reused every block
    std::unique_ptr<juce::TooltipWindow> tooltipWindow; // made with the first editor, kept for the processor's life

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dovedez_HalvornAudioProcessor)
};

/** Defined by the editor library: the processor's editor. */
juce::AudioProcessorEditor* createHalvornEditor (Dovedez_HalvornAudioProcessor& processor);
