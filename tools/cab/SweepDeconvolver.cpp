#include "SweepDeconvolver.h"

#include <fftw3.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace halvorn::cab
{
namespace
{
struct FftwFree
{
    void operator() (void* p) const noexcept { fftw_free (p); }
};

template <typename T>
using FftwArray = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwArray<T> allocate (size_t n)
{
    return FftwArray<T> (static_cast<T*> (fftw_malloc (sizeof (T) * n)));
}

struct PlanDestroy
{
    void operator() (fftw_plan_s* p) const noexcept { fftw_destroy_plan (p); }
};
using Plan = std::unique_ptr<fftw_plan_s, PlanDestroy>;

/** Real FFT of one size, both directions, on buffers it owns. */
class RealTransform
{
public:
    explicit RealTransform (int sizeToUse)
        : size (sizeToUse),
          time (allocate<double> ((size_t) size)),
          spectrum (allocate<fftw_complex> ((size_t) size / 2 + 1)),
          forward (fftw_plan_dft_r2c_1d (size, time.get(), spectrum.get(), FFTW_ESTIMATE)),
          inverse (fftw_plan_dft_c2r_1d (size, spectrum.get(), time.get(), FFTW_ESTIMATE))
    {
    }

    std::vector<std::complex<double>> transform (const float* x, int length)
    {
        for (int i = 0; i < size; ++i)
            time[(size_t) i] = i < length ? (double) x[i] : 0.0;
        fftw_execute (forward.get());
        std::vector<std::complex<double>> result ((size_t) size / 2 + 1);
        for (size_t k = 0; k < result.size(); ++k)
            result[k] = { spectrum[k][0], spectrum[k][1] };
        return result;
    }

    std::vector<double> inverseOf (const std::vector<std::complex<double>>& bins)
    {
        for (size_t k = 0; k < bins.size(); ++k)
        {
            spectrum[k][0] = bins[k].real();
            spectrum[k][1] = bins[k].imag();
        }
        fftw_execute (inverse.get());
        std::vector<double> result ((size_t) size);
        for (int i = 0; i < size; ++i)
            result[(size_t) i] = time[(size_t) i] / size;
        return result;
    }

private:
    int size;
    FftwArray<double> time;
    FftwArray<fftw_complex> spectrum;
    Plan forward, inverse;
};

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

/** How much the division is held back at each frequency, relative to the
    sweep's strongest bin. In the band it follows the exponential sweep's own
    pink spectrum, so the bias is the same small fraction everywhere there and
    noise is not lifted more at the top than at the bottom; outside it rises
    within a sixth of an octave to far above the sweep, where the sweep has no
    energy to divide by. */
double regularisation (double hz, double startHz, double endHz)
{
    constexpr double inBand = 1.0e-3, outside = 10.0;
    const double ramp = std::log (2.0) / 6.0;
    const double pink = startHz / juce::jlimit (startHz, endHz, hz);
    double distance = 0.0; // in natural-log units of frequency outside the band
    if (hz <= 0.0)
        distance = ramp;
    else if (hz < startHz)
        distance = std::log (startHz / hz);
    else if (hz > endHz)
        distance = std::log (hz / endHz);
    const double s = juce::jlimit (0.0, 1.0, distance / ramp);
    const double shaped = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * s);
    const double edge = inBand * pink;
    return edge * std::pow (outside / edge, shaped);
}

/** The band limit's gain at bin k: how much of the system's response there the division keeps. */
double bandLimit (const std::complex<double>& sweepBin, double peakPower, double hz, const SweepParameters& p)
{
    return std::norm (sweepBin) / (std::norm (sweepBin) + peakPower * regularisation (hz, p.startHz, p.endHz));
}

/** What the band limit takes away at and below the sweep's start, as two responses centred on
    `onset`: a level and a slope (the first two terms of the system's own response there). Faded
    out in log frequency by twice the start frequency, so that nothing above it is touched. */
std::array<std::vector<double>, 2> removedBelowBand (const std::vector<std::complex<double>>& x, double peakPower,
                                                     const SweepParameters& p, RealTransform& fft, int size, int onset)
{
    std::vector<std::complex<double>> level (x.size()), slope (x.size());
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double hz = (double) k * p.sampleRate / size;
        const double s = hz <= p.startHz ? 0.0 : juce::jmin (1.0, std::log2 (hz / p.startHz));
        const double fade = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * s);
        const double removed = (1.0 - bandLimit (x[k], peakPower, hz, p)) * fade;
        const auto delay = std::polar (1.0, -juce::MathConstants<double>::twoPi * (double) k * onset / size);
        level[k] = removed * delay;
        slope[k] = level[k] * std::complex<double> (0.0, hz / p.startHz);
    }
    return { fft.inverseOf (level), fft.inverseOf (slope) };
}

/** Gives `response` back what the band limit took away below the band, as far as the stretch
    [from, to) before the onset shows it (see deconvolveSweep). */
void restoreBelowBand (std::vector<double>& response, const std::array<std::vector<double>, 2>& removed, int size, int from, int to)
{
    // Least squares of the two shapes against the stretch: 2 by 2 normal equations.
    double aa = 0.0, ab = 0.0, bb = 0.0, ay = 0.0, by = 0.0;
    for (int i = from; i < to; ++i)
    {
        const auto j = (size_t) ((i % size + size) % size);
        const double a = removed[0][j], b = removed[1][j], y = response[j];
        aa += a * a;
        ab += a * b;
        bb += b * b;
        ay += a * y;
        by += b * y;
    }
    const double determinant = aa * bb - ab * ab;
    if (! (determinant > 1.0e-12 * aa * bb))
        return;
    const double level = (ay * bb - by * ab) / determinant, slope = (aa * by - ab * ay) / determinant;
    for (size_t j = 0; j < response.size(); ++j)
        response[j] -= level * removed[0][j] + slope * removed[1][j];
}

double rms (const std::vector<double>& x, int size, int start, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double v = x[(size_t) (((start + i) % size + size) % size)];
        sum += v * v;
    }
    return length > 0 ? std::sqrt (sum / length) : 0.0;
}
} // namespace

int findOnset (const float* samples, int length, double sampleRate)
{
    int peak = 0;
    for (int i = 1; i < length; ++i)
        if (std::abs (samples[i]) > std::abs (samples[peak]))
            peak = i;
    const float threshold = 0.1f * std::abs (samples[peak]);
    for (int i = juce::jmax (0, peak - (int) (0.01 * sampleRate)); i < peak; ++i)
        if (std::abs (samples[i]) >= threshold)
            return i;
    return peak;
}

DeconvolutionResult deconvolveSweep (const juce::AudioBuffer<float>& sweep, const SweepParameters& parameters,
                                     const juce::AudioBuffer<float>& recording, const DeconvolutionOptions& options)
{
    DeconvolutionResult result;
    const double rate = parameters.sampleRate;
    const int channels = recording.getNumChannels();
    const int size = nextPowerOfTwo (recording.getNumSamples() + sweep.getNumSamples());

    RealTransform fft (size);
    const auto x = fft.transform (sweep.getReadPointer (0), sweep.getNumSamples());

    double peakPower = 0.0;
    for (const auto& bin : x)
        peakPower = std::max (peakPower, std::norm (bin));
    if (peakPower <= 0.0)
    {
        result.error = "the sweep file is silent";
        return result;
    }

    std::vector<std::complex<double>> inverseFilter (x.size());
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double hz = (double) k * rate / size;
        inverseFilter[k] = std::conj (x[k])
                         / (std::norm (x[k]) + peakPower * regularisation (hz, parameters.startHz, parameters.endHz));
    }

    // Responses over the whole circular span: the linear one from the onset on,
    // each harmonic's L·ln k before it (wrapped to the end).
    std::vector<std::vector<double>> responses;
    int loudest = 0;
    double loudestPeak = 0.0;
    int peakIndex = 0;
    for (int c = 0; c < channels; ++c)
    {
        auto y = fft.transform (recording.getReadPointer (c), recording.getNumSamples());
        for (size_t k = 0; k < y.size(); ++k)
            y[k] *= inverseFilter[k];
        responses.push_back (fft.inverseOf (y));
        for (int i = 0; i < size; ++i)
            if (std::abs (responses.back()[(size_t) i]) > loudestPeak)
            {
                loudestPeak = std::abs (responses.back()[(size_t) i]);
                loudest = c;
                peakIndex = i;
            }
    }
    if (loudestPeak <= 0.0)
    {
        result.error = "the recording is silent";
        return result;
    }

    const auto& reference = responses[(size_t) loudest];
    int onset = peakIndex;
    for (int back = (int) (0.01 * rate); back > 0; --back)
    {
        const int i = ((peakIndex - back) % size + size) % size;
        if (std::abs (reference[(size_t) i]) >= 0.1 * loudestPeak)
        {
            onset = peakIndex - back;
            break;
        }
    }

    // The second harmonic is the latest distortion product; nothing within its
    // reach before the onset may be kept, and the noise is measured clear of it.
    const int harmonicGap = (int) (parameters.rateConstant() * std::log (2.0) * rate);
    const int preOnset = juce::jmin ((int) std::lround (options.preOnsetSeconds * rate), harmonicGap / 2);

    // The band limit is zero-phase: what it takes away below the band (the system's own response
    // there) rings as long before the onset as after it, for hundreds of milliseconds at a sharp
    // edge. The IR is cut just before the onset, and half a ringing is not band-limited: it would
    // leak into the band, about a tenth of the low response at twice the start frequency. The system
    // is causal, so what stands before the onset is that ringing alone; the part taken away is fitted
    // to it there (clear of the kept stretch and of the second harmonic) and given back, and the
    // response then starts at the onset at all frequencies.
    if (const int from = onset - harmonicGap / 2, to = onset - preOnset; to - from > (int) (0.005 * rate))
    {
        const auto removed = removedBelowBand (x, peakPower, parameters, fft, size, onset);
        for (auto& r : responses)
            restoreBelowBand (r, removed, size, from, to);
    }
    const int start = onset - preOnset;
    const int room = juce::jmin (size - harmonicGap, recording.getNumSamples() - juce::jmax (0, onset)) + preOnset;
    const int cap = juce::jmax (1, juce::jmin ((int) std::lround (options.maxSeconds * rate), room));

    int length = cap;
    const int window = juce::jmax (16, (int) (0.01 * rate));
    const int noiseStart = start + cap;
    const int harmonicsReach = (int) (parameters.rateConstant() * std::log (16.0) * rate);
    const int noiseLength = juce::jmin ((int) (0.5 * rate), start + size - harmonicsReach - noiseStart);
    if (noiseLength >= 4 * window)
    {
        double noise = 0.0;
        for (const auto& r : responses)
            noise = std::max (noise, rms (r, size, noiseStart, noiseLength));
        result.noiseFloorDb = noise > 0.0 ? 20.0 * std::log10 (noise / loudestPeak) : -300.0;

        // The response ends where three windows in a row no longer stand clearly
        // (6 dB) above the floor: a single quiet window is a dip, not the end.
        const double floor = std::max (2.0 * noise, 1.0e-5 * loudestPeak);
        int lastAbove = cap;
        int quietRun = 0;
        for (int w = preOnset; w + window <= cap; w += window)
        {
            double level = 0.0;
            for (const auto& r : responses)
                level = std::max (level, rms (r, size, start + w, window));
            quietRun = level > floor ? 0 : quietRun + 1;
            if (quietRun == 3)
            {
                lastAbove = w - 2 * window;
                break;
            }
        }
        length = juce::jmin (cap, lastAbove + window);
    }

    result.ir.setSize (channels, length);
    const int fadeIn = preOnset;
    const int fadeOut = juce::jmin (length / 4, (int) (0.02 * rate));
    for (int c = 0; c < channels; ++c)
    {
        auto* out = result.ir.getWritePointer (c);
        for (int i = 0; i < length; ++i)
        {
            double v = responses[(size_t) c][(size_t) (((start + i) % size + size) % size)];
            if (i < fadeIn)
                v *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / fadeIn);
            if (length - 1 - i < fadeOut)
                v *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (length - 1 - i + 0.5) / fadeOut);
            out[i] = (float) v;
        }
    }
    result.onsetInRecording = onset;
    return result;
}

} // namespace halvorn::cab
