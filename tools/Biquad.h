/*
 * Turns filter settings given in Hz, Q and dB into normalised coefficients and runs them over
 * whole signals. The static factories are the way in: each one clamps its frequencies, works out
 * six raw coefficients and hands them to the private constructor, which scales them for the run
 * loop. A section carries two delay values from one sample to the next, while a chain stores
 * copies of sections and filters through further copies, so a pass leaves the chain as it was.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace halvorn::tools
{

/** A second-order IIR section in double precision, designed from the RBJ
    audio-EQ cookbook, run in transposed direct form II.

    The offline tools render whole signals at once, so the section filters a
    vector in place; frequencies are clamped below Nyquist so that one design
    serves every sample rate.
*/
class Biquad
{
public:
    static Biquad peak (double sampleRate, double frequency, double q, double gainDb)
    {
        const auto [cosW, alpha] = prewarp (sampleRate, frequency, q);
        // Dividing by 40 gives the square root of the linear gain, since numerator and denominator
        // each supply one factor at the centre: 6 dB gives a of about 1.41 and a centre gain of a
        // * a, about 2. At 0 dB both sides are equal and the signal passes unchanged.
        const double a = std::pow (10.0, gainDb / 40.0);
        return { 1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a };
    }

    static Biquad lowShelf (double sampleRate, double frequency, double q, double gainDb)
    {
        const auto [cosW, alpha] = prewarp (sampleRate, frequency, q);
        const double a = std::pow (10.0, gainDb / 40.0);
        // Only this term depends on q, so q shapes the transition while the gain stays a * a at DC
        // and 1 at Nyquist.
        const double s = 2.0 * std::sqrt (a) * alpha;
        return { a * ((a + 1.0) - (a - 1.0) * cosW + s), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                 a * ((a + 1.0) - (a - 1.0) * cosW - s), (a + 1.0) + (a - 1.0) * cosW + s,
                 -2.0 * ((a - 1.0) + (a + 1.0) * cosW), (a + 1.0) + (a - 1.0) * cosW - s };
    }

    // Mirrors lowShelf by flipping the sign of the cosW terms, which leaves DC at gain 1 and puts
    // a * a at Nyquist.
    static Biquad highShelf (double sampleRate, double frequency, double q, double gainDb)
    {
        const auto [cosW, alpha] = prewarp (sampleRate, frequency, q);
        const double a = std::pow (10.0, gainDb / 40.0);
        const double s = 2.0 * std::sqrt (a) * alpha;
        return { a * ((a + 1.0) + (a - 1.0) * cosW + s), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                 a * ((a + 1.0) + (a - 1.0) * cosW - s), (a + 1.0) - (a - 1.0) * cosW + s,
                 2.0 * ((a - 1.0) - (a + 1.0) * cosW), (a + 1.0) - (a - 1.0) * cosW - s };
    }

    static Biquad lowPass (double sampleRate, double frequency, double q)
    {
        const auto [cosW, alpha] = prewarp (sampleRate, frequency, q);
        // Numerator and denominator have equal sums, so DC passes at gain 1. The gain at the
        // corner equals q: 0.7071 gives about -3 dB.
        return { (1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha };
    }

    static Biquad highPass (double sampleRate, double frequency, double q)
    {
        const auto [cosW, alpha] = prewarp (sampleRate, frequency, q);
        return { (1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha };
    }

    /** Band-pass with 0 dB at its centre. */
    static Biquad bandPass (double sampleRate, double frequency, double q)
    {
        const auto [cosW, alpha] = prewarp (sampleRate, frequency, q);
        return { alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha };
    }

    /** First-order low-pass (bilinear transform). */
    static Biquad onePoleLowPass (double sampleRate, double frequency)
    {
        // The tangent offsets the bilinear transform's frequency warping, so the corner lands
        // where asked. With both second-order terms zero, z2 stays at zero.
        const double k = std::tan (pi * clampFrequency (sampleRate, frequency) / sampleRate);
        return { k, k, 0.0, k + 1.0, k - 1.0, 0.0 };
    }

    /** First-order high-pass (bilinear transform). */
    static Biquad onePoleHighPass (double sampleRate, double frequency)
    {
        const double k = std::tan (pi * clampFrequency (sampleRate, frequency) / sampleRate);
        return { 1.0, -1.0, 0.0, k + 1.0, k - 1.0, 0.0 };
    }

    /** First-order shelf (s + zero) / (s + pole), bilinear with both corners
        prewarped: gain zero/pole at DC, 1 at the top. */
    static Biquad firstOrderShelf (double sampleRate, double zeroFrequency, double poleFrequency)
    {
        // A zero at 200 Hz with a pole at 100 Hz gives a DC gain of about 2, or 6 dB.
        const double wz = std::tan (pi * clampFrequency (sampleRate, zeroFrequency) / sampleRate);
        const double wp = std::tan (pi * clampFrequency (sampleRate, poleFrequency) / sampleRate);
        return { 1.0 + wz, wz - 1.0, 0.0, 1.0 + wp, wp - 1.0, 0.0 };
    }

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        // z1 must take the old z2 before the next line replaces it.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0.0; }

    // Carries on from the current delay values, so a signal may be split over several calls; call
    // reset() before an unrelated one.
    void processInPlace (std::vector<double>& signal) noexcept
    {
        for (auto& sample : signal)
            sample = process (sample);
    }

private:
    static constexpr double pi = 3.14159265358979323846;

    // process() has no a0 factor, so everything is divided by na0 here, which must not be zero.
    Biquad (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
        : b0 (nb0 / na0), b1 (nb1 / na0), b2 (nb2 / na0), a1 (na1 / na0), a2 (na2 / na0)
    {
    }

    static double clampFrequency (double sampleRate, double frequency) noexcept
    {
        // At 44100 Hz the ceiling is 19845 Hz, so a request for 20000 Hz is lowered to that.
        return std::clamp (frequency, 1.0, 0.45 * sampleRate);
    }

    struct Warped
    {
        double cosW, alpha;
    };

    static Warped prewarp (double sampleRate, double frequency, double q) noexcept
    {
        const double w = 2.0 * pi * clampFrequency (sampleRate, frequency) / sampleRate;
        // q must be above zero: zero divides by zero, and a negative value flips the sign of
        // alpha, which sets the damping.
        return { std::cos (w), std::sin (w) / (2.0 * q) };
    }

    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
};

/** Sections applied one after another. */
class FilterChain
{
public:
    FilterChain& add (const Biquad& section)
    {
        sections.push_back (section);
        return *this;
    }

    FilterChain& add (const FilterChain& other)
    {
        sections.insert (sections.end(), other.sections.begin(), other.sections.end());
        return *this;
    }

    /** Filters the signal from a zero state; the chain can be reused. */
    void processInPlace (std::vector<double>& signal) const
    {
        // Taken by value on purpose: the copy's delay values change, the stored section's do not.
        for (auto section : sections)
            section.processInPlace (signal);
    }

private:
    std::vector<Biquad> sections;
};

} // namespace halvorn::tools
