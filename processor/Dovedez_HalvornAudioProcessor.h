#pragma once

#include "convolution/CabinetBuilder.h"
#include "convolution/CabinetConvolver.h"
#include "convolution/HandOver.h"
#include "processor/BackgroundPreparer.h"
#include "processor/HostParameter.h"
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
    the message thread (editor, state save/restore), the host and the audio
    thread. A writer stores the choices first and raises a request flag with
    release order; the server takes a flag with acquire order by exchanging it
    to 0 before serving it, so a request raised meanwhile is served next time,
    never lost.

    Who serves requests: in real-time use a worker thread reads the IR files,
    mixes the IR sum and prepares a block convolver, which the audio thread
    takes over at a block boundary without waiting (the replaced one is freed
    by the worker). The worker sleeps until a request is raised or an engine
    is handed back; raising one wakes it without blocking, on any thread.
    When the host runs offline (isNonRealtime at prepareToPlay) the audio
    thread serves them itself, in the block that sees them, so renders are
    deterministic, until the first real-time block hands them to the worker.
    Either way a real-time block reads no file, prints nothing, takes no lock
    and allocates nothing.
*/
class Dovedez_HalvornAudioProcessor : public juce::AudioProcessor,
                                      private juce::AsyncUpdater
{
    using HostParameterPointer = HostParameter*; // owned by the AudioProcessor base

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
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** What the editor calls for every write: stores the value through
        setParameter and tells the host's listeners. */
    void setParameterFromEditor (int index, float newValue);

    /** What a host's change (automation, generic editor) calls: applies the
        editor's rules to it (a selection switches the others of its group
        off, a model or distance keeps the distance to what the model was
        recorded at, the one selection of a group cannot be switched off),
        stores the values and raises the requests the editor's controls would
        raise. The host is told, on the message thread, of every value that
        ends up other than it wrote. Safe on the audio thread. */
    void setParameterFromHost (int index, float newValue);

    /** A host wrote a value between two steps of a switch or a stepped
        parameter: it hears, once its write has returned, the step the value
        landed on. Safe on the audio thread. */
    void tellHostWhereItsWriteLanded (int index) noexcept;

    /** Reads a value without going through the deprecated virtual. */
    float getParameterValue (int index) const noexcept;

    /** The folder holding "IRs_Halvorn"; empty means beside the executable.
        Takes effect at the next prepareToPlay. */
    void setIRLibraryRoot (const juce::File& folder);

    /** Read-only views of the engine in use and of what it was built from, for
        tools and tests (the builder's only while nothing prepares: offline,
        between blocks). */
    const CabinetConvolver& getConvolver() const noexcept { return convolver; }
    const CabinetBuilder& getBuilder() const noexcept { return builder; }

    /** True after construction, after every accepted setParameter and after a
        state restore; the editor clears it once its controls follow the values. */
    std::atomic<bool> refreshFlag { true };

private:
    // Any thread: the parameter values and their request flags (atomics).
    float value (int index) const noexcept;
    float finiteValue (int index) const noexcept;
    void raise (int flagIndex) noexcept;
    bool takeLoadRequest (int flagIndex) noexcept;
    bool takeRebuildRequest() noexcept;
    bool requestsPending() const noexcept;

    // The worker, or the audio thread while the processor was prepared offline:
    // reads IR files and allocates. Returns the engine prepared for the
    // requests taken, or none when none asked for one.
    std::unique_ptr<PartitionedConvolver> serveRequests (int blockLength, int bufferChannels);
    void publishTailLength (int samples);

    // The worker only.
    void serveRequestsInBackground();

    // The audio thread: nothing here waits, locks or allocates, except
    // waitForWorkerToServeRequests, which runs only while the host renders offline.
    void handRequestsToTheWorker() noexcept;
    void waitForWorkerToServeRequests();
    void takeOverPreparedConvolver() noexcept;
    void passOnFadedConvolvers() noexcept;
    void copyIntoHostBuffer (juce::AudioBuffer<float>& buffer) const noexcept;
    void guardOutput (juce::AudioBuffer<float>& buffer) noexcept;

    // The message thread.
    void tellHost (int index);
    void handleAsyncUpdate() override;

    // The audio thread reads what other threads write without waiting for them.
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
                       && std::atomic<int>::is_always_lock_free,
                   "parameters, flags and the tail length are shared with the audio thread");

    std::array<std::atomic<float>, ParameterTable::numParameters> parameters;
    std::array<HostParameterPointer, ParameterTable::numParameters> hostParameters {};
    CabinetBuilder builder;                  // the worker's, or the audio thread's while offline: loads, mixes, prepares
    CabinetConvolver convolver;              // the audio thread's: swaps in, convolves, rings out or fades out
    HandOver<PartitionedConvolver> handOver;
    PartitionedConvolver* heldBack = nullptr;      // replaced convolver waiting for a free retire slot
    BackgroundPreparer worker { [this]
    { serveRequestsInBackground(); } };
    std::atomic<bool> servesInBackground { false };
    std::atomic<bool> workerServing { false };
    int preparedInputChannels = 0, preparedBlockLength = 0, preparedBufferChannels = 0;
    std::atomic<int> tailSamples { 0 };
    juce::AudioBuffer<float> convolvedBlock; // reused every block
    std::unique_ptr<juce::TooltipWindow> tooltipWindow; // made with the first editor, kept for the processor's life
    HostNotifier hostNotifier { [this] (int index)
    { tellHost (index); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dovedez_HalvornAudioProcessor)
};

/** Defined by the editor library: the processor's editor. */
juce::AudioProcessorEditor* createHalvornEditor (Dovedez_HalvornAudioProcessor& processor);
