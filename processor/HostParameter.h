#pragma once

#include "processor/ParameterTable.h"
#include "processor/WakeSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

class Dovedez_HalvornAudioProcessor;

/** One of the processor's 41 values as a plug-in host sees it.

    Hosts think in normalised values (0..1) with a default; the processor keeps
    the values as the editor and the state document know them (presence 1..5,
    balance -1..1 ...). This maps one onto the other with the real range, step
    and default of each parameter, so a host that writes every default at load
    leaves the processor at its defaults. Being a ranged parameter, the plug-in
    wrappers publish that range itself: LV2 hosts read and write real values.

    The identifier stays the parameter's id (hosts key sessions and automation
    on it); the name is the one a user reads, and the texts are the editor's
    words (cap, 1 foot, On ...), parsed back as well.

    Threading: getValue and setValue may be called on any thread, the audio
    thread included; they only read and store atomics.
*/
class HostParameter : public juce::RangedAudioParameter
{
public:
    HostParameter (Dovedez_HalvornAudioProcessor& owner, int tableIndex);

    float normalise (float value) const noexcept;
    float denormalise (float normalised) const noexcept;

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    juce::String getName (int maximumStringLength) const override;
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

    /** The text of a value of the real range (what getText shows for its normalised form). */
    juce::String textForValue (float value, int maximumStringLength = 1024) const;

    /** The value of the real range a text names, or nothing the text can be read as. */
    std::optional<float> valueForText (const juce::String& text) const;

    /** valueForText for the parameter at `tableIndex`, for readers of values
        without a processor (the renderer's --set). */
    static std::optional<float> valueForText (int tableIndex, const juce::String& text);

    /** The words a value is shown as, index = value ("cap", "edge", ...; "Off",
        "On"), for a parameter whose values are words; empty otherwise. */
    static juce::StringArray wordsOf (int tableIndex);

private:
    const ParameterTable::Entry& entry() const noexcept { return ParameterTable::entries[(size_t) index]; }

    Dovedez_HalvornAudioProcessor& processor;
    const int index;
    const juce::NormalisableRange<float> range;
};

//==============================================================================
/** Tells hosts, on the message thread, of values the processor set itself in
    answer to a host's write (a rule corrected it, or refused it).

    A host does not hear of changes made while it writes a value: JUCE's VST3
    and LV2 wrappers ignore every notification made during their own call. So
    the changes are marked and told later. (The plug-ins' patched wrappers
    tell the host within its call what a write left, except, for a VST3 write
    on the audio thread, the other values a rule changed: this telling stays
    for those, and for any host built on an unpatched wrapper.) A write on the message thread has
    the telling posted at once; a write on the audio thread only marks the
    change and wakes a sleeping thread of this class, which posts it (posting
    a message takes a lock and may allocate, which the audio thread must not).

    Threading: markChanged from any thread, never blocking; start and stop
    from the thread that prepares and releases the processor; tell runs on
    the message thread. */
class HostNotifier : private juce::Thread,
                     private juce::AsyncUpdater
{
public:
    explicit HostNotifier (std::function<void (int index)> tellHost);
    ~HostNotifier() override;

    void start();
    void stop();

    /** Stops for good: nothing marked is told any more. */
    void close();

    /** The host must hear the current value of this parameter. [any thread] */
    void markChanged (int index) noexcept;

    /** The same, for a value that answers a host's write still in progress:
        JUCE's LV2 wrapper drops every notification that arrives while it is
        inside any host write, so the host is told only once the write has
        returned: passOnMarked at the start of the next block wakes the
        telling (or, without blocks, the safety net does). [any thread] */
    void markChangedAfterTheWrite (int index) noexcept;

    /** Wakes the telling of what was marked. Wait-free. [audio thread] */
    void passOnMarked() noexcept;

    static constexpr const char* threadName = "Halvorn notify";

private:
    /** Marks the value; true when it is up to the caller to wake the telling
        (off the message thread). */
    bool mark (int index) noexcept;
    void run() override;
    void handleAsyncUpdate() override;
    void stopThreadAndWait();

    std::function<void (int)> tell;
    std::array<std::atomic<bool>, ParameterTable::numParameters> pending {};
    std::atomic<bool> anyPending { false };
    WakeSignal wakeSignal;
};
