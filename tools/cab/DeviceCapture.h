#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace juce
{
class AudioIODevice;
class AudioIODeviceType;
class ScopedJuceInitialiser_GUI;
} // namespace juce

namespace halvorn::cab
{

/** Which device, and which of its channels, a capture plays out of and records from. */
struct DeviceChoice
{
    juce::String type;   // "jack" or "alsa"; empty: JACK when a server runs, else ALSA
    juce::String input;  // device names as the type lists them; empty: its default
    juce::String output;
    int inputChannel = 1; // 1-based
    int outputChannel = 1;
};

/** Every device of the JACK and ALSA types with its channels, for --list-devices. */
juce::String describeAudioDevices();

/** Plays a signal out of one channel of an audio device while recording one
    of its input channels, sample for sample from the first callback on.

    The device is opened through JUCE's device types directly; no message
    loop is needed (the JACK device's port notifications are queued for a
    message thread that never runs, which is harmless: its channels are set
    when it opens). */
class DeviceCapture
{
public:
    DeviceCapture();
    ~DeviceCapture();

    DeviceCapture (const DeviceCapture&) = delete;
    DeviceCapture& operator= (const DeviceCapture&) = delete;

    /** Opens the device at `sampleRate`; an error (no device, it does not open,
        it runs at another rate, no such channel) or empty. */
    juce::String open (const DeviceChoice& choice, double sampleRate);

    /** What the opened device is, for messages: "JACK: cabinet (in 1) -> cabinet (in 1)". */
    juce::String describe() const;

    struct Progress
    {
        double fraction = 0.0; // of the recording done
        float inputPeak = 0.0f;
    };

    struct Outcome
    {
        bool interrupted = false; // `keepGoing` said stop
        juce::String error;       // empty when the recording is complete
    };

    /** Plays `signal` and records `recordSamples` samples of the input
        (longer than the signal, for the latency and the ring) into
        `recording`. `keepGoing` is asked several times a second; false stops
        at once. */
    Outcome playAndRecord (const juce::AudioBuffer<float>& signal, int recordSamples,
                           const std::function<bool (const Progress&)>& keepGoing,
                           juce::AudioBuffer<float>& recording);

private:
    class Callback;

    // The device objects want a message manager (first, so that it goes last).
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<juce::AudioIODeviceType> type;
    std::unique_ptr<juce::AudioIODevice> device;
    DeviceChoice opened;
};

/** Notes Ctrl-C (SIGINT) and SIGTERM while it lives, instead of ending the
    program, so that a capture can stop cleanly; the old handlers come back
    after it. */
class ScopedInterruptCatcher
{
public:
    ScopedInterruptCatcher();
    ~ScopedInterruptCatcher();

    ScopedInterruptCatcher (const ScopedInterruptCatcher&) = delete;
    ScopedInterruptCatcher& operator= (const ScopedInterruptCatcher&) = delete;

    bool interrupted() const;

private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};

} // namespace halvorn::cab
