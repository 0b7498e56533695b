#include "RiffSynthesiser.h"

#include "Biquad.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace halvorn::tools
{
namespace
{
constexpr double beatsPerMinute = 140.0;
constexpr double pi = 3.14159265358979323846;

struct Note
{
    double startEighth;   // within the four-bar pattern
    double lengthEighths;
    int rootMidi;         // 40 = low E, 45 = A
    bool palmMuted;       // muted notes are single roots; open ones are power chords
};

// Four bars in eighth notes: chugs on the low E with power-chord stabs.
const std::vector<Note>& pattern()
{
    static const std::vector<Note> notes {
        { 0, 1, 40, true },
        { 1, 1, 40, true },
        { 2, 1, 40, false },
        { 3, 1, 40, true },
        { 4, 1, 40, true },
        { 5, 1, 43, false },
        { 6, 1, 40, true },
        { 7, 1, 45, false },
        { 8, 1, 40, true },
        { 9, 1, 40, true },
        { 10, 1, 40, false },
        { 11, 1, 40, true },
        { 12, 2, 46, false },
        { 14, 2, 45, false },
        { 16, 1, 40, true },
        { 17, 1, 40, true },
        { 18, 1, 40, false },
        { 19, 1, 40, true },
        { 20, 1, 40, true },
        { 21, 1, 43, false },
        { 22, 1, 40, true },
        { 23, 1, 45, false },
        { 24, 2, 43, false },
        { 26, 2, 45, false },
        { 28, 4, 40, false },
    };
    return notes;
}
constexpr double patternEighths = 32.0;

double midiToHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

// Karplus-Strong string: a noise burst circulating in a delay line of one
// period, averaged and damped on each pass. Palm muting damps harder.
void pluckString (std::vector<double>& out, double fs, std::size_t start, double seconds, double frequency,
                  double amplitude, bool muted, std::mt19937& random)
{
    const double period = fs / frequency;
    const auto delayLength = static_cast<std::size_t> (period) + 2;
    const double fraction = period - std::floor (period);
    std::vector<double> line (delayLength, 0.0);

    // Excitation: noise plucked a fifth of the way from the bridge (a comb).
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const auto burst = static_cast<std::size_t> (period);
    std::vector<double> excitation (burst);
    for (auto& sample : excitation)
        sample = noise (random);
    const auto pluckOffset = std::max<std::size_t> (1, burst / 5);
    for (std::size_t i = burst; i-- > pluckOffset;)
        excitation[i] -= excitation[i - pluckOffset];

    const double loopGain = muted ? 0.985 : 0.9985;
    const double brightness = muted ? 0.25 : 0.5;  // share of the current sample in the averaging
    const auto length = static_cast<std::size_t> (seconds * fs);
    const auto release = static_cast<std::size_t> (0.02 * fs);

    std::size_t writeIndex = 0;
    double previous = 0.0;
    for (std::size_t n = 0; n < length + release && start + n < out.size(); ++n)
    {
        // Read one period back with linear interpolation.
        const std::size_t readA = (writeIndex + delayLength - static_cast<std::size_t> (period)) % delayLength;
        const std::size_t readB = (readA + delayLength - 1) % delayLength;
        const double delayed = (1.0 - fraction) * line[readA] + fraction * line[readB];

        const double damped = loopGain * (brightness * delayed + (1.0 - brightness) * previous);
        previous = delayed;
        const double input = n < burst ? excitation[n] : 0.0;
        const double y = input + damped;
        line[writeIndex] = y;
        writeIndex = (writeIndex + 1) % delayLength;

        const double envelope = n < length ? 1.0 : 0.5 * (1.0 + std::cos (pi * static_cast<double> (n - length) / static_cast<double> (release)));
        out[start + n] += amplitude * envelope * y;
    }
}

// A high-gain preamp: tight input high-pass, two asymmetric clipping stages
// with the treble roll-off of a triode between them, then the tone stack.
void preamp (std::vector<double>& signal, double fs)
{
    FilterChain input;
    input.add (Biquad::onePoleHighPass (fs, 120.0)).add (Biquad::lowPass (fs, 6000.0, 0.7));
    input.processInPlace (signal);

    for (auto& sample : signal)
        sample = std::tanh (8.0 * sample + 0.2) - std::tanh (0.2);

    FilterChain interstage;
    interstage.add (Biquad::onePoleHighPass (fs, 60.0)).add (Biquad::onePoleLowPass (fs, 7000.0));
    interstage.processInPlace (signal);

    for (auto& sample : signal)
        sample = std::tanh (4.0 * sample - 0.1) - std::tanh (-0.1);

    FilterChain toneStack;
    toneStack.add (Biquad::onePoleHighPass (fs, 20.0))
        .add (Biquad::lowShelf (fs, 100.0, 0.7, 2.0))
        .add (Biquad::peak (fs, 500.0, 0.8, -4.0))
        .add (Biquad::highShelf (fs, 2500.0, 0.7, 3.0))
        .add (Biquad::lowPass (fs, 11000.0, 0.7));
    toneStack.processInPlace (signal);
}
} // namespace

juce::AudioBuffer<float> synthesiseRiff (double sampleRate, double seconds)
{
    const auto length = static_cast<std::size_t> (std::max (0.0, seconds) * sampleRate);
    std::vector<double> signal (length, 0.0);
    std::mt19937 random (0x71ffu);

    const double eighthSeconds = 30.0 / beatsPerMinute;
    for (double patternStart = 0.0; patternStart * eighthSeconds < seconds; patternStart += patternEighths)
        for (const auto& note : pattern())
        {
            const double start = (patternStart + note.startEighth) * eighthSeconds;
            const double duration = note.lengthEighths * eighthSeconds * (note.palmMuted ? 0.8 : 0.97);
            const double accent = note.palmMuted ? 0.8 : 1.0;

            // Root alone when muted; root, fifth and octave strummed downwards otherwise.
            const std::vector<int> intervals = note.palmMuted ? std::vector<int> { 0 } : std::vector<int> { 0, 7, 12 };
            for (std::size_t s = 0; s < intervals.size(); ++s)
            {
                const double strum = 0.006 * static_cast<double> (s);
                pluckString (signal, sampleRate, static_cast<std::size_t> ((start + strum) * sampleRate),
                             duration - strum, midiToHz (note.rootMidi + intervals[s]), 0.3 * accent,
                             note.palmMuted, random);
            }
        }

    preamp (signal, sampleRate);

    double peak = 0.0;
    for (const auto sample : signal)
        peak = std::max (peak, std::abs (sample));
    // Peaks at -6 dBFS, where an amplifier's output into an interface
    // usually sits: at unity gain the cabinet (normalised IRs, times 6) then
    // stays below the output guard's full scale.
    const double gain = peak > 0.0 ? 0.5011872336272722 / peak : 0.0;

    juce::AudioBuffer<float> buffer (1, static_cast<int> (length));
    for (std::size_t i = 0; i < length; ++i)
        buffer.setSample (0, static_cast<int> (i), static_cast<float> (signal[i] * gain));
    return buffer;
}

} // namespace halvorn::tools
