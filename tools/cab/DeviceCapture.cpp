/*
 * Plays a signal through one output channel of a JACK or ALSA device while recording one input
 * channel, and lists the devices on offer. open() must succeed before playAndRecord(), which hands
 * a callback to the device and then polls it from the calling thread. The two threads share only
 * atomics and the recording buffer, whose filled length the callback publishes block by block. The
 * listing function opens no stream and works without a DeviceCapture. Outside Windows, a scoped
 * catcher turns SIGINT and SIGTERM into a flag that can be polled.
 */
#include "DeviceCapture.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#if ! JUCE_WINDOWS
#include <csignal>
#endif

namespace halvorn::cab
{
namespace
{
// Matches the lower-case names exactly; anything else gives null, which open() turns into its
// --device-type message.
std::unique_ptr<juce::AudioIODeviceType> makeType (const juce::String& name)
{
    if (name == "jack")
        return std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (name == "alsa")
        return std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    return nullptr;
}

juce::String typeLabel (const juce::String& name)
{
    return name == "jack" ? "JACK" : "ALSA";
}

// With JACK an empty device list is taken to mean that no server is running, so the direction
// matters only for ALSA.
juce::String noDevicesText (const juce::String& typeName, bool input)
{
    if (typeName == "jack")
        return "no JACK server is running (start one, or give --device-type alsa)";
    return juce::String ("no ALSA ") + (input ? "input" : "output") + " device was found";
}

juce::String channelList (const juce::StringArray& names)
{
    // Numbers start at 1 to match the channel options: the names L and R become "1 L, 2 R".
    juce::StringArray numbered;
    for (int i = 0; i < names.size(); ++i)
        numbered.add (juce::String (i + 1) + " " + names[i]);
    return numbered.isEmpty() ? juce::String ("no channels") : numbered.joinIntoString (", ");
}
} // namespace

juce::String describeAudioDevices()
{
    // The device objects want a message manager, even when nothing is opened.
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::String text;
    for (const juce::String name : { "jack", "alsa" })
    {
        const auto type = makeType (name);
        type->scanForDevices();
        text << typeLabel (name) << " (--device-type " << name << ")\n";
        for (const bool input : { true, false })
        {
            const auto devices = type->getDeviceNames (input);
            text << "  " << (input ? "--input" : "--output") << " devices:" << (devices.isEmpty() ? " none" : "") << "\n";
            for (const auto& device : devices)
            {
                // Only one side is named, so the other stays empty and the channel names read
                // below belong to the direction being listed.
                const std::unique_ptr<juce::AudioIODevice> opened (input ? type->createDevice ({}, device)
                                                                         : type->createDevice (device, {}));
                text << "    " << device << ": "
                     << (opened == nullptr ? juce::String ("cannot be opened")
                                           : channelList (input ? opened->getInputChannelNames() : opened->getOutputChannelNames()))
                     << "\n";
            }
        }
    }
    return text;
}

/** Runs on the device's thread: allocates nothing, takes no lock. */
class DeviceCapture::Callback final : public juce::AudioIODeviceCallback
{
public:
    // Keeps raw pointers into both buffers, so neither may be resized or destroyed while the
    // device is running.
    Callback (const juce::AudioBuffer<float>& signalToPlay, juce::AudioBuffer<float>& recordingToFill)
        : signal (signalToPlay.getReadPointer (0)), signalLength (signalToPlay.getNumSamples()),
          recording (recordingToFill.getWritePointer (0)), recordLength (recordingToFill.getNumSamples())
    {
    }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // Only the device thread writes position, so a relaxed load of its own last value is
        // enough.
        const int start = position.load (std::memory_order_relaxed);
        float peak = inputPeak.load (std::memory_order_relaxed);
        for (int i = 0; i < numSamples; ++i)
        {
            const int at = start + i;
            // Past the end of the signal the output is silence while recording goes on, which
            // captures the tail: with 48000 signal samples and 72000 to record, the last 24000 are
            // recorded over silence.
            const float out = at < signalLength ? signal[at] : 0.0f;
            for (int c = 0; c < numOutputs; ++c)
                outputs[c][i] = out;
            if (at < recordLength)
            {
                // The device passes only active channels and open() enables a single input, so
                // index 0 is the chosen channel whatever its number.
                const float in = numInputs > 0 ? inputs[0][i] : 0.0f;
                recording[at] = in;
                peak = std::max (peak, std::abs (in));
            }
        }
        inputPeak.store (peak, std::memory_order_relaxed);
        // The release store pairs with the acquire load in recorded(): a reader that sees this
        // position also sees the samples written before it. Storing it earlier would announce
        // samples that are not there yet.
        position.store (start + numSamples, std::memory_order_release);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void audioDeviceError (const juce::String&) override { failed.store (true); }

    // Position moves by whole blocks and runs past the end, so it is clamped: 1000 wanted samples
    // in blocks of 256 end at position 1024 and report 1000.
    int recorded() const { return std::min (position.load (std::memory_order_acquire), recordLength); }
    float peak() const { return inputPeak.load (std::memory_order_relaxed); }
    bool hasFailed() const { return failed.load(); }

private:
    const float* signal;
    const int signalLength;
    float* recording;
    const int recordLength;
    std::atomic<int> position { 0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<bool> failed { false };
};

DeviceCapture::DeviceCapture() : framework (std::make_unique<juce::ScopedJuceInitialiser_GUI>()) {}

DeviceCapture::~DeviceCapture()
{
    // The device goes before the type that created it, and both before the framework, since
    // members are destroyed only after this body has run.
    device.reset();
    type.reset();
}

// Returns an empty string on success, otherwise a message for the user. Names are settled and
// checked first, then channel counts, and only then is the device opened.
juce::String DeviceCapture::open (const DeviceChoice& choice, double sampleRate)
{
    opened = choice;
    if (opened.type.isEmpty())
    {
        // JACK when a server runs: then ALSA's devices are usually held by it anyway.
        auto jack = makeType ("jack");
        jack->scanForDevices();
        opened.type = jack->getDeviceNames (true).isEmpty() ? "alsa" : "jack";
    }
    type = makeType (opened.type);
    if (type == nullptr)
        return "--device-type must be jack or alsa, not '" + opened.type + "'";
    type->scanForDevices();

    for (const bool input : { true, false })
    {
        const auto names = type->getDeviceNames (input);
        // A reference into opened, so a default filled in below is also what createDevice() and
        // describe() use.
        auto& name = input ? opened.input : opened.output;
        if (names.isEmpty())
            return noDevicesText (opened.type, input);
        // The default index can be negative when there is no default; jmax then picks the first
        // device.
        if (name.isEmpty())
            name = names[juce::jmax (0, type->getDefaultDeviceIndex (input))];
        if (! names.contains (name))
            return typeLabel (opened.type) + " has no " + (input ? "input" : "output") + " device '" + name + "' (it has "
                 + names.joinIntoString (", ") + "; --list-devices shows them)";
    }

    device.reset (type->createDevice (opened.output, opened.input));
    if (device == nullptr)
        return "cannot open the " + typeLabel (opened.type) + " device '" + opened.output + "'";

    for (const bool input : { true, false })
    {
        const int channels = (input ? device->getInputChannelNames() : device->getOutputChannelNames()).size();
        const int wanted = input ? opened.inputChannel : opened.outputChannel;
        // Channel numbers count from 1, so the number may equal the count: 2 passes on a
        // two-channel device, 3 is refused.
        if (wanted > channels)
            return (input ? "--input-channel " : "--output-channel ") + juce::String (wanted) + ": the device '"
                 + (input ? opened.input : opened.output) + "' has " + juce::String (channels) + " channel(s)";
    }

    juce::BigInteger inputs, outputs;
    // The masks count bits from 0: channel 2 sets bit 1.
    inputs.setBit (opened.inputChannel - 1);
    outputs.setBit (opened.outputChannel - 1);
    if (auto error = device->open (inputs, outputs, sampleRate, device->getDefaultBufferSize()); error.isNotEmpty())
        return "cannot open " + describe() + ": " + error;

    const double actual = device->getCurrentSampleRate();
    // The device may settle on another rate than the one asked for. Half a hertz of tolerance
    // accepts 47999.6 for 48000 but refuses 44100.
    if (std::abs (actual - sampleRate) > 0.5)
        return describe() + " runs at " + juce::String ((int) actual) + " Hz, not " + juce::String ((int) sampleRate)
             + " Hz: give --rate " + juce::String ((int) actual) + " or set the device to " + juce::String ((int) sampleRate) + " Hz";

    // Opening can succeed without the wanted channels being active, so the masks the device
    // reports are checked as well.
    if (! device->getActiveInputChannels()[opened.inputChannel - 1] || ! device->getActiveOutputChannels()[opened.outputChannel - 1])
        return "cannot connect to the channels of " + describe();
    return {};
}

juce::String DeviceCapture::describe() const
{
    return typeLabel (opened.type) + " '" + opened.output + "' channel " + juce::String (opened.outputChannel) + " -> '"
         + opened.input + "' channel " + juce::String (opened.inputChannel);
}

// Blocks until recordSamples have arrived, keepGoing returns false, or the device fails or stalls.
// The device is closed on the way out, so another take needs open() again.
DeviceCapture::Outcome DeviceCapture::playAndRecord (const juce::AudioBuffer<float>& signal, int recordSamples,
                                                     const std::function<bool (const Progress&)>& keepGoing,
                                                     juce::AudioBuffer<float>& recording)
{
    jassert (device != nullptr && device->isOpen());
    // Sized before the callback takes its pointer; cleared so that a take cut short ends in
    // silence, not leftover data.
    recording.setSize (1, recordSamples);
    recording.clear();
    Callback callback (signal, recording);

    // A device that stops calling back (a JACK server gone) must not leave the user waiting forever.
    constexpr juce::uint32 stallMilliseconds = 3000;
    auto lastMove = juce::Time::getMillisecondCounter();
    int lastRecorded = 0;

    device->start (&callback);
    Outcome outcome;
    while (callback.recorded() < recordSamples)
    {
        juce::Thread::sleep (50);
        const int recorded = callback.recorded();
        // Called on this thread about every 50 ms, so it may do work that the audio callback must
        // not.
        if (! keepGoing ({ (double) recorded / recordSamples, callback.peak() }))
        {
            outcome = { true, "interrupted" };
            break;
        }
        if (callback.hasFailed())
        {
            outcome.error = "the device reported an error during the capture";
            break;
        }
        // The subtraction is unsigned and survives the counter wrapping: from 4294967290 to 10 is
        // still 16 ms. Any progress restarts the three seconds.
        const auto now = juce::Time::getMillisecondCounter();
        if (recorded != lastRecorded)
        {
            lastRecorded = recorded;
            lastMove = now;
        }
        else if (now - lastMove > stallMilliseconds)
        {
            outcome.error = "the device stopped delivering audio after " + juce::String (recorded) + " samples";
            break;
        }
    }
    // The device holds the address of the local callback, so it must be stopped before this
    // function returns.
    device->stop();
    device->close();
    // The loop can end before a full count was reported, so completion is announced here; the
    // answer no longer matters.
    if (outcome.error.isEmpty())
        keepGoing ({ 1.0, callback.peak() });
    return outcome;
}

//==============================================================================
#if ! JUCE_WINDOWS
namespace
{
// A signal handler may portably write this type; volatile makes the polling code read it afresh.
volatile std::sig_atomic_t interruptSeen = 0;

void noteInterrupt (int)
{
    interruptSeen = 1;
}
} // namespace

// Holds the handlers that were in place before, so that the destructor can put them back.
struct ScopedInterruptCatcher::Saved
{
    struct sigaction interrupt {}, terminate {};
};

ScopedInterruptCatcher::ScopedInterruptCatcher() : saved (std::make_unique<Saved>())
{
    // Cleared before the handlers go in, so a signal from an earlier scope does not count. The
    // flag is shared by the whole process.
    interruptSeen = 0;
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, &saved->interrupt);
    sigaction (SIGTERM, &action, &saved->terminate);
}

ScopedInterruptCatcher::~ScopedInterruptCatcher()
{
    sigaction (SIGINT, &saved->interrupt, nullptr);
    sigaction (SIGTERM, &saved->terminate, nullptr);
}

// Reading does not reset the flag; it stays set until another catcher is constructed.
bool ScopedInterruptCatcher::interrupted() const
{
    return interruptSeen != 0;
}
#endif

} // namespace halvorn::cab
