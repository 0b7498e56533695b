#include "IrSynthesiser.h"

#include "Biquad.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>

namespace halvorn::tools
{
namespace
{
constexpr double speedOfSound = 343.0;  // metres per second
constexpr double pi = 3.14159265358979323846;
constexpr double peakLevel = 0.8912509381337456;  // -1 dBFS

// Seeded Gaussian noise that gives the same samples with every standard
// library (std::normal_distribution is implementation-defined).
class GaussianNoise
{
public:
    explicit GaussianNoise (std::uint32_t seed) : engine (seed) {}

    double next()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        const double u1 = (static_cast<double> (engine()) + 0.5) / 4294967296.0;
        const double u2 = (static_cast<double> (engine()) + 0.5) / 4294967296.0;
        const double radius = std::sqrt (-2.0 * std::log (u1));
        spare = radius * std::sin (2.0 * pi * u2);
        hasSpare = true;
        return radius * std::cos (2.0 * pi * u2);
    }

    double uniform (double low, double high)
    {
        return low + (high - low) * (static_cast<double> (engine()) / 4294967296.0);
    }

private:
    std::mt19937 engine;
    double spare = 0.0;
    bool hasSpare = false;
};

// Places a band-limited-enough impulse between two samples (linear split).
void addImpulse (std::vector<double>& signal, double position, double gain)
{
    if (position < 0.0)
        position = 0.0;

    const auto index = static_cast<std::size_t> (position);
    const double fraction = position - static_cast<double> (index);

    if (index < signal.size())
        signal[index] += gain * (1.0 - fraction);
    if (index + 1 < signal.size())
        signal[index + 1] += gain * fraction;
}

void addInto (std::vector<double>& target, const std::vector<double>& source)
{
    for (std::size_t i = 0; i < target.size(); ++i)
        target[i] += source[i];
}

// A raised-cosine fade over the end, so the truncated tail does not click.
void fadeOut (std::vector<double>& signal, std::size_t fadeLength)
{
    fadeLength = std::min (fadeLength, signal.size());
    const std::size_t start = signal.size() - fadeLength;
    for (std::size_t i = 0; i < fadeLength; ++i)
        signal[start + i] *= 0.5 * (1.0 + std::cos (pi * static_cast<double> (i + 1) / static_cast<double> (fadeLength)));
}

//==============================================================================
// The loudspeaker: a 12-inch guitar driver in a closed box. The box stiffens
// the cone's suspension into a resonance near 100 Hz with a 12 dB/octave fall
// below; the paper cone breaks up into peaks at 2-4 kHz and barely radiates
// above 5-6 kHz.
FilterChain loudspeaker (double fs)
{
    FilterChain chain;
    chain.add (Biquad::highPass (fs, 98.0, 1.25))
        .add (Biquad::onePoleHighPass (fs, 40.0))
        .add (Biquad::peak (fs, 420.0, 1.1, -2.0))
        .add (Biquad::peak (fs, 1250.0, 1.4, 2.0))
        .add (Biquad::peak (fs, 2450.0, 3.5, 5.5))
        .add (Biquad::peak (fs, 2950.0, 6.0, -3.0))
        .add (Biquad::peak (fs, 3500.0, 4.5, 4.0))
        .add (Biquad::lowPass (fs, 5400.0, 0.54))
        .add (Biquad::lowPass (fs, 5400.0, 1.31))
        .add (Biquad::lowPass (fs, 7000.0, 0.7))
        .add (Biquad::peak (fs, 6500.0, 2.0, -4.0));
    return chain;
}

// Each microphone's own on-axis curve.
FilterChain microphone (MicModel model, double fs)
{
    FilterChain chain;
    switch (model)
    {
        case MicModel::SM57:   // lean bottom, pronounced presence peak
            chain.add (Biquad::highPass (fs, 120.0, 0.7))
                .add (Biquad::peak (fs, 2800.0, 1.5, 2.0))
                .add (Biquad::peak (fs, 5500.0, 1.5, 6.0))
                .add (Biquad::lowPass (fs, 13000.0, 0.8));
            break;
        case MicModel::MD421:  // fuller bottom, scooped low mids, broad presence
            chain.add (Biquad::highPass (fs, 55.0, 0.7))
                .add (Biquad::lowShelf (fs, 160.0, 0.7, 1.5))
                .add (Biquad::peak (fs, 600.0, 0.9, -2.5))
                .add (Biquad::peak (fs, 4200.0, 0.8, 4.0))
                .add (Biquad::lowPass (fs, 15000.0, 0.7));
            break;
        case MicModel::SM7B:   // warm and smooth: low presence lift, soft top
            chain.add (Biquad::highPass (fs, 60.0, 0.7))
                .add (Biquad::lowShelf (fs, 250.0, 0.7, 1.0))
                .add (Biquad::peak (fs, 2500.0, 0.9, 2.5))
                .add (Biquad::highShelf (fs, 4000.0, 0.7, -3.0))
                .add (Biquad::lowPass (fs, 9000.0, 0.7));
            break;
        case MicModel::U87:    // large diaphragm: full low end, smooth broad top
            chain.add (Biquad::onePoleHighPass (fs, 30.0))
                .add (Biquad::lowShelf (fs, 140.0, 0.7, 2.5))
                .add (Biquad::peak (fs, 9000.0, 0.6, 1.5))
                .add (Biquad::lowPass (fs, 18000.0, 0.7));
            break;
        case MicModel::C414:   // bright, airy condenser
            chain.add (Biquad::onePoleHighPass (fs, 40.0))
                .add (Biquad::peak (fs, 2500.0, 0.8, -1.0))
                .add (Biquad::highShelf (fs, 6500.0, 0.7, 4.0))
                .add (Biquad::peak (fs, 12000.0, 0.8, 2.5));
            break;
        case MicModel::NT5:    // small diaphragm pair: flat with a little lift up top
            chain.add (Biquad::highPass (fs, 45.0, 0.7))
                .add (Biquad::peak (fs, 3000.0, 1.0, 1.0))
                .add (Biquad::highShelf (fs, 7000.0, 0.7, 2.0));
            break;
    }
    return chain;
}

// Directional microphones gain bass close to the source; how much depends on
// the capsule.
FilterChain proximity (MicModel model, int distance, double fs)
{
    static constexpr std::array<double, 6> boostDb { 6.0, 4.0, 2.5, 0.8, 0.3, 0.0 };
    double factor = 1.0;
    switch (model)
    {
        case MicModel::SM57:  factor = 1.0; break;
        case MicModel::MD421: factor = 0.9; break;
        case MicModel::SM7B:  factor = 0.8; break;
        case MicModel::U87:   factor = 0.7; break;
        case MicModel::C414:  factor = 0.6; break;
        case MicModel::NT5:   factor = 0.0; break;
    }
    FilterChain chain;
    chain.add (Biquad::lowShelf (fs, 150.0, 0.7, boostDb[static_cast<std::size_t> (distance)] * factor));
    return chain;
}

// The dust cap radiates the breakup highs straight ahead; towards the
// surround the cone moves as a whole and the sound turns dark and woolly.
FilterChain conePosition (int position, double fs)
{
    FilterChain chain;
    switch (position)
    {
        case 0:  // cap
            chain.add (Biquad::highShelf (fs, 2000.0, 0.7, 3.0))
                .add (Biquad::peak (fs, 4500.0, 1.5, 3.0));
            break;
        case 1:  // edge
            chain.add (Biquad::lowShelf (fs, 250.0, 0.7, 2.0))
                .add (Biquad::peak (fs, 700.0, 1.0, 1.5))
                .add (Biquad::highShelf (fs, 1200.0, 0.7, -7.0));
            break;
        case 2:  // cone, near the cap
            chain.add (Biquad::highShelf (fs, 1800.0, 0.7, 0.5))
                .add (Biquad::peak (fs, 3000.0, 2.0, 1.0));
            break;
        case 3:  // cone, towards the edge
            chain.add (Biquad::lowShelf (fs, 250.0, 0.7, 1.0))
                .add (Biquad::highShelf (fs, 1500.0, 0.7, -3.5));
            break;
        default: // far away the microphone hears the whole cone on axis
            break;
    }
    return chain;
}

// Further away the microphone leaves the narrow beam of the highs.
FilterChain distanceLoss (int distance, double fs)
{
    static constexpr std::array<double, 6> shelfDb { 0.0, -0.5, -1.0, -2.5, -3.5, -5.0 };
    static constexpr std::array<double, 6> cutoff { 16000.0, 14000.0, 12000.0, 9000.0, 7000.0, 5500.0 };
    const auto index = static_cast<std::size_t> (distance);
    FilterChain chain;
    chain.add (Biquad::highShelf (fs, 2500.0, 0.7, shelfDb[index]))
        .add (Biquad::onePoleLowPass (fs, cutoff[index]));
    return chain;
}

// The amplifier's presence control: a high-mid shelf in the power amp's
// feedback that rises with the setting.
FilterChain presence (int setting, double fs)
{
    FilterChain chain;
    chain.add (Biquad::highShelf (fs, 2500.0, 0.8, -4.0 + 2.5 * (setting - 1)));
    return chain;
}

// The overdrive pedal's linear imprint: the clipping stage's feedback
// high-pass thins the bass and leaves a hump around 720 Hz; the tone control
// takes a little off the top.
FilterChain overdrivePedal (bool engaged, double fs)
{
    FilterChain chain;
    if (engaged)
        chain.add (Biquad::highPass (fs, 160.0, 0.6))
            .add (Biquad::lowShelf (fs, 300.0, 0.7, -4.0))
            .add (Biquad::peak (fs, 750.0, 0.9, 5.0))
            .add (Biquad::highShelf (fs, 3000.0, 0.7, -2.0));
    return chain;
}

// Sound leaving the speaker off its axis loses its highs: the cone beams.
double offAxisCutoff (double cosTheta)
{
    return 700.0 + 6000.0 * std::pow ((1.0 + cosTheta) / 2.0, 4.0);
}

std::vector<double> onePoleLowPassed (std::vector<double> signal, double fs, double cutoff)
{
    Biquad::onePoleLowPass (fs, cutoff).processInPlace (signal);
    return signal;
}

// Exponentially decaying noise in three bands with their own decay times,
// building up over the first few milliseconds after onsetSeconds.
std::vector<double> diffuseTail (std::size_t length, double fs, double onsetSeconds,
                                 const std::array<double, 3>& decaySeconds, std::uint32_t seed)
{
    GaussianNoise noise (seed);
    std::vector<double> white (length);
    for (auto& sample : white)
        sample = noise.next();

    // Linkwitz-Riley splits at 250 Hz and 2 kHz: the bands sum back to flat
    // noise, so each band's decay alone decides the tail's colour.
    auto linkwitzRiley = [fs] (bool highPass, double frequency)
    {
        FilterChain chain;
        for (int i = 0; i < 2; ++i)
            chain.add (highPass ? Biquad::highPass (fs, frequency, 0.7071) : Biquad::lowPass (fs, frequency, 0.7071));
        return chain;
    };
    std::array<FilterChain, 3> bands;
    bands[0].add (linkwitzRiley (false, 250.0));
    bands[1].add (linkwitzRiley (true, 250.0)).add (linkwitzRiley (false, 2000.0));
    bands[2].add (linkwitzRiley (true, 250.0)).add (linkwitzRiley (true, 2000.0));

    std::vector<double> tail (length, 0.0);
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        auto band = white;
        bands[b].processInPlace (band);
        for (std::size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double> (i) / fs - onsetSeconds;
            if (t > 0.0)
                tail[i] += band[i] * std::exp (-6.9078 * t / decaySeconds[b]) * (1.0 - std::exp (-t / 0.01));
        }
    }
    return tail;
}

double energy (const std::vector<double>& signal)
{
    double sum = 0.0;
    for (const auto sample : signal)
        sum += sample * sample;
    return sum;
}

// Scales the tail so that the direct sound stands directToReverbDb above it.
void scaleTail (std::vector<double>& tail, double directGain, double directToReverbDb)
{
    const double target = directGain * directGain * std::pow (10.0, -directToReverbDb / 10.0);
    const double current = energy (tail);
    if (current > 0.0)
        for (auto& sample : tail)
            sample *= std::sqrt (target / current);
}

//==============================================================================
// Close microphones: the cabinet stands in a treated studio room.
struct Point
{
    double x, y, z;
};

constexpr std::array<double, 6> micDistanceMetres { 0.02, 0.045, 0.07, 0.32, 0.63, 1.24 };
constexpr std::array<double, 4> offCentreMetres { 0.0, 0.11, 0.045, 0.085 };
constexpr Point studioSize { 5.5, 4.2, 2.8 };
constexpr Point speakerCentre { 1.0, 2.3, 0.45 };  // facing +x

std::vector<double> renderCloseMicrophone (const IrChoice& choice, double fs)
{
    const bool far = choice.distance >= 3;
    const auto length = static_cast<std::size_t> (std::lround ((far ? 0.08 : 0.05) * fs));
    const double d = micDistanceMetres[static_cast<std::size_t> (choice.distance)];
    const Point mic { speakerCentre.x + d, speakerCentre.y, speakerCentre.z };

    // Direct sound; off the centre the dust cap's highs arrive a little later.
    std::vector<double> direct (length, 0.0);
    addImpulse (direct, d / speedOfSound * fs, 1.0 / d);
    if (choice.position > 0)
    {
        const double capPath = std::hypot (d, offCentreMetres[static_cast<std::size_t> (choice.position)]);
        addImpulse (direct, capPath / speedOfSound * fs, 0.35 / capPath);
    }
    conePosition (choice.position, fs).processInPlace (direct);

    // First-order reflections off floor, ceiling and walls (image sources):
    // the floor's comb grows with distance as the direct sound weakens.
    std::vector<double> indirect (length, 0.0);
    struct Surface
    {
        int axis;
        double plane;
        double reflectance;
    };
    const std::array<Surface, 6> surfaces { { { 2, 0.0, 0.85 }, { 2, studioSize.z, 0.55 }, { 0, 0.0, 0.6 }, { 0, studioSize.x, 0.6 }, { 1, 0.0, 0.6 }, { 1, studioSize.y, 0.6 } } };
    double firstReflection = 1.0;
    for (const auto& surface : surfaces)
    {
        Point image = mic;
        double* coordinate = surface.axis == 0 ? &image.x : surface.axis == 1 ? &image.y
                                                                              : &image.z;
        *coordinate = 2.0 * surface.plane - *coordinate;

        const Point v { image.x - speakerCentre.x, image.y - speakerCentre.y, image.z - speakerCentre.z };
        const double path = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
        const double cosTheta = v.x / path;
        const double backFactor = cosTheta < 0.0 ? 0.35 : 1.0;  // the closed back radiates little
        firstReflection = std::min (firstReflection, path / speedOfSound);

        std::vector<double> reflection (length, 0.0);
        addImpulse (reflection, path / speedOfSound * fs, surface.reflectance * backFactor / path);
        addInto (indirect, onePoleLowPassed (std::move (reflection), fs, offAxisCutoff (cosTheta)));
    }

    // The box itself: panel and enclosed-air resonances radiated by its sides.
    const double boxPath = std::hypot (d, 0.3);
    for (const auto& [frequency, q, weight] : { std::tuple { 145.0, 5.0, 1.0 }, std::tuple { 240.0, 7.0, 0.7 },
                                                std::tuple { 390.0, 6.0, 0.5 } })
    {
        std::vector<double> mode (length, 0.0);
        addImpulse (mode, boxPath / speedOfSound * fs, 0.6 * weight / boxPath);
        Biquad::bandPass (fs, frequency, q).processInPlace (mode);
        addInto (indirect, mode);
    }

    // The room's diffuse field: the same level everywhere, so it matters only
    // once the microphone has moved away from the cone.
    auto tail = diffuseTail (length, fs, firstReflection, { 0.45, 0.35, 0.2 }, 0x5eed0000u + static_cast<std::uint32_t> (choice.distance));
    scaleTail (tail, 1.0, 14.0);
    addInto (indirect, onePoleLowPassed (std::move (tail), fs, 2500.0));

    addInto (direct, indirect);

    FilterChain chain;
    chain.add (loudspeaker (fs))
        .add (microphone (choice.model, fs))
        .add (proximity (choice.model, choice.distance, fs))
        .add (distanceLoss (choice.distance, fs))
        .add (presence (choice.presence, fs))
        .add (overdrivePedal (choice.tubeScreamer, fs));
    chain.processInPlace (direct);
    fadeOut (direct, length * 3 / 10);
    return direct;
}

//==============================================================================
// Room microphones.
struct RoomSpec
{
    double lengthSeconds;
    double micDistance;                 // metres from the cabinet
    std::array<double, 3> decaySeconds; // RT60 in the low, mid and high band
    double directToReverbDb;
    double reflectionCutoff;            // how bright the walls send the sound back
    double tailCutoff;                  // absorption of the highs in the diffuse field
    int reflectionCount;
    double reflectionSpreadSeconds;
    std::uint32_t seed;
};

RoomSpec roomSpec (RoomType room)
{
    switch (room)
    {
        case RoomType::live:  return { 1.0, 3.0, { 1.0, 0.85, 0.7 }, -6.0, 7000.0, 6000.0, 16, 0.07, 0x11fe0000u };
        case RoomType::dead:  return { 0.45, 1.8, { 0.28, 0.2, 0.1 }, 6.0, 2500.0, 2500.0, 6, 0.03, 0xdead0000u };
        case RoomType::room1: return { 0.7, 2.2, { 0.6, 0.45, 0.25 }, -1.0, 3500.0, 3000.0, 10, 0.045, 0x50010000u };
        case RoomType::room2: return { 1.0, 3.6, { 0.85, 0.75, 0.55 }, -4.0, 5500.0, 4500.0, 14, 0.08, 0x50020000u };
        case RoomType::none:  break;
    }
    return { 0.1, 1.0, { 0.1, 0.1, 0.1 }, 20.0, 5000.0, 5000.0, 0, 0.01, 0u };
}

std::vector<std::vector<double>> renderRoom (const IrChoice& choice, double fs)
{
    const auto spec = roomSpec (choice.room);
    const auto length = static_cast<std::size_t> (std::lround (spec.lengthSeconds * fs));
    const int channels = choice.isStereo() ? 2 : 1;

    FilterChain chain;
    chain.add (loudspeaker (fs))
        .add (microphone (choice.model, fs))
        .add (presence (choice.presence, fs))
        .add (overdrivePedal (choice.tubeScreamer, fs));

    std::vector<std::vector<double>> result;
    for (int channel = 0; channel < channels; ++channel)
    {
        // A spaced pair: each capsule has its own path, reflections and tail.
        const double path = spec.micDistance + (channels == 2 ? (channel == 0 ? -0.1 : 0.1) : 0.0);
        const double directTime = path / speedOfSound;
        const std::uint32_t seed = spec.seed + static_cast<std::uint32_t> (channel);

        std::vector<double> signal (length, 0.0);
        addImpulse (signal, directTime * fs, 1.0 / path);

        GaussianNoise random (seed ^ 0x9e3779b9u);
        for (int k = 0; k < spec.reflectionCount; ++k)
        {
            const double delay = 0.002 + std::pow (random.uniform (0.0, 1.0), 1.5) * spec.reflectionSpreadSeconds;
            const double reflectedPath = (directTime + delay) * speedOfSound;
            const double gain = random.uniform (0.45, 0.85) / reflectedPath;
            const double cutoff = spec.reflectionCutoff * random.uniform (0.6, 1.2);

            std::vector<double> reflection (length, 0.0);
            addImpulse (reflection, (directTime + delay) * fs, gain);
            addInto (signal, onePoleLowPassed (std::move (reflection), fs, cutoff));
        }

        auto tail = onePoleLowPassed (diffuseTail (length, fs, directTime + 0.003, spec.decaySeconds, seed), fs, spec.tailCutoff);
        scaleTail (tail, 1.0 / path, spec.directToReverbDb);
        addInto (signal, tail);

        chain.processInPlace (signal);
        fadeOut (signal, length / 10);
        result.push_back (std::move (signal));
    }
    return result;
}

} // namespace

juce::AudioBuffer<float> renderImpulseResponse (const IrChoice& choice, double sampleRate)
{
    std::vector<std::vector<double>> channels;
    if (choice.isRoom())
        channels = renderRoom (choice, sampleRate);
    else
        channels.push_back (renderCloseMicrophone (choice, sampleRate));

    double peak = 0.0;
    for (const auto& channel : channels)
        for (const auto sample : channel)
            peak = std::max (peak, std::abs (sample));
    const double gain = peak > 0.0 ? peakLevel / peak : 0.0;

    const auto length = static_cast<int> (channels.front().size());
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), length);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, static_cast<float> (channels[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] * gain));
    return buffer;
}

} // namespace halvorn::tools
