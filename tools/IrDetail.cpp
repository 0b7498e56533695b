/*
 * Reduces an impulse response to figures for its fine structure, tone balance, decay and
 * reflections, and compares such figures between files. IrDetail::measure drives the work: it
 * copies the first channel, finds the onset once, and cuts time windows that are placed relative
 * to that onset. The windows go either through Spectrum, which answers band levels that residual
 * and countNotches work on, or through octaveBand, whose output feeds the energy and decay
 * measures. curveCorrelation and shapeDistance pair two curves index by index, so both must come
 * from the same frequency grid. preRingDb stands apart and works on sample buffers directly.
 */
#include "IrDetail.h"

#include "Biquad.h"
#include "RealFft.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace halvorn::tools
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr std::size_t spectrumSize = 1 << 17;
// The larger size gives the low bands more bins. At 44.1 kHz a bin is about 0.17 Hz wide, so the
// third octave around 63 Hz (56.1 to 70.7 Hz) averages some 87 bins.
constexpr std::size_t bandSpectrumSize = 1 << 18;

std::vector<double> firstChannel (const juce::AudioBuffer<float>& ir)
{
    std::vector<double> samples (static_cast<std::size_t> (ir.getNumSamples()));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = ir.getSample (0, static_cast<int> (i));
    return samples;
}

// The first sample at 10 % of the peak.
std::size_t onsetOf (const std::vector<double>& x)
{
    // For a silent signal the peak is 0 and no sample is below 0, so the onset is index 0. An
    // empty signal gives 0 too.
    double peak = 0.0;
    for (const auto s : x)
        peak = std::max (peak, std::abs (s));
    std::size_t i = 0;
    while (i < x.size() && std::abs (x[i]) < 0.1 * peak)
        ++i;
    return i;
}

// The start may be negative and the end may pass the signal; missing samples become zeros, so the
// result has exactly the requested length. With start -3 and length 5 it holds three zeros, then
// x[0] and x[1].
std::vector<double> segment (const std::vector<double>& x, std::ptrdiff_t start, std::size_t length)
{
    std::vector<double> part (length, 0.0);
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto j = start + static_cast<std::ptrdiff_t> (i);
        if (j >= 0 && j < static_cast<std::ptrdiff_t> (x.size()))
            part[i] = x[static_cast<std::size_t> (j)];
    }
    return part;
}

// Power spectrum with running sums, so that any band's mean power is two
// look-ups.
class Spectrum
{
public:
    Spectrum (const std::vector<double>& x, std::size_t n, double fs) : binWidth (fs / static_cast<double> (n))
    {
        const auto bins = RealFft::forward (x, n);
        // One entry longer than the bins: cumulative[k] is the power of all bins below k, so bins
        // a to b sum to cumulative[b + 1] - cumulative[a] without a special case for a = 0.
        cumulative.resize (bins.size() + 1, 0.0);
        for (std::size_t k = 0; k < bins.size(); ++k)
            cumulative[k + 1] = cumulative[k] + std::norm (bins[k]);
    }

    // Mean power over [low, high], in dB.
    double levelDb (double low, double high) const
    {
        // This is the index of the top bin, and both ends are clamped to it. A band that falls
        // between two bins still gets one: edges at 5.2 and 5.8 bins give a = 6 and a floor of 5,
        // which max raises to 6. The 1.0e-30 floor limits silence to -300 dB.
        const auto last = cumulative.size() - 2;
        const auto a = std::min (last, static_cast<std::size_t> (std::ceil (low / binWidth)));
        const auto b = std::max (a, std::min (last, static_cast<std::size_t> (std::floor (high / binWidth))));
        const double mean = (cumulative[b + 1] - cumulative[a]) / static_cast<double> (b + 1 - a);
        return 10.0 * std::log10 (std::max (mean, 1.0e-30));
    }

    // The fraction-of-an-octave level at centre (fraction 12 for 1/12 octave).
    double fractionalDb (double centre, double fraction) const
    {
        // Half the bandwidth as a frequency ratio. For fraction 3 it is 2^(1/6), about 1.122, so a
        // centre of 1000 Hz averages from 891 to 1122 Hz.
        const double half = std::pow (2.0, 0.5 / fraction);
        return levelDb (centre / half, centre * half);
    }

private:
    double binWidth;
    std::vector<double> cumulative;
};

std::vector<double> logGrid (double low, double high, double pointsPerOctave)
{
    std::vector<double> grid;
    // The small addition keeps rounding from dropping the last point when the span is a whole
    // number of steps. 2000 to 4000 Hz at 96 points an octave gives 97 points, both ends included.
    const auto count = static_cast<int> (std::floor (std::log2 (high / low) * pointsPerOctave + 1.0e-9));
    for (int i = 0; i <= count; ++i)
        grid.push_back (low * std::pow (2.0, i / pointsPerOctave));
    return grid;
}

// (1/fine - 1/3-octave level) over the grid.
std::vector<double> residual (const Spectrum& s, double low, double high, double fine, double pointsPerOctave)
{
    std::vector<double> curve;
    // Subtracting the third-octave level takes out the broad tone curve and leaves the ripple
    // around it. Both terms are in dB, so the overall gain of the file cancels.
    for (const double f : logGrid (low, high, pointsPerOctave))
        curve.push_back (s.fractionalDb (f, fine) - s.fractionalDb (f, 3.0));
    return curve;
}

double rms (const std::vector<double>& values)
{
    double sum = 0.0;
    for (const auto v : values)
        sum += v * v;
    return values.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (values.size()));
}

int countNotches (const std::vector<double>& curve)
{
    // The end points are never candidates because they lack a neighbour on one side. The <=
    // comparisons let both points of a flat bottom through; the distance test further down merges
    // them.
    std::vector<std::size_t> minima;
    for (std::size_t i = 1; i + 1 < curve.size(); ++i)
        if (curve[i] < -3.0 && curve[i] <= curve[i - 1] && curve[i] <= curve[i + 1])
            minima.push_back (i);
    // The deepest first; a minimum closer than 4 grid points to a deeper one
    // is the same notch.
    std::sort (minima.begin(), minima.end(), [&] (auto a, auto b)
    { return curve[a] < curve[b]; });
    // Distance is tested against kept notches only. With minima at 10 (-8 dB), 13 (-5 dB) and 17
    // (-4 dB), 10 is kept, 13 is dropped as 3 away from it, and 17 is kept because it is 7 away
    // from 10.
    std::vector<std::size_t> kept;
    for (const auto m : minima)
        if (std::none_of (kept.begin(), kept.end(), [m] (auto k)
        { return (m > k ? m - k : k - m) < 4; }))
            kept.push_back (m);
    return static_cast<int> (kept.size());
}

// An octave band: third-order Butterworth high- and low-pass at the band's
// edges.
std::vector<double> octaveBand (std::vector<double> x, double fs, double centre)
{
    // The edges lie half an octave either side: 707 and 1414 Hz for 1000 Hz. A one-pole section
    // with a second-order section of Q 1 at the same frequency makes the third-order Butterworth
    // response. The signal is taken by value, so filtering in place leaves the caller's copy
    // intact for the next band.
    const double low = centre / std::sqrt (2.0), high = centre * std::sqrt (2.0);
    FilterChain chain;
    chain.add (Biquad::onePoleHighPass (fs, low))
        .add (Biquad::highPass (fs, low, 1.0))
        .add (Biquad::onePoleLowPass (fs, high))
        .add (Biquad::lowPass (fs, high, 1.0));
    chain.processInPlace (x);
    return x;
}

double earlyLateDb (const std::vector<double>& band, double fs)
{
    // The split counts from the start of the band signal, which measure places 0.2 ms before the
    // onset, so about 3 ms after the onset count as early. At 44.1 kHz that is 141 samples.
    const auto split = static_cast<std::size_t> (std::lround (0.0032 * fs));
    double early = 0.0, late = 0.0;
    for (std::size_t i = 0; i < band.size(); ++i)
        (i < split ? early : late) += band[i] * band[i];
    return 10.0 * std::log10 (std::max (early, 1.0e-30) / std::max (late, 1.0e-30));
}

double schroederMsPer20Db (const std::vector<double>& band, double fs)
{
    // Backward integration: remaining[i] is the energy from sample i to the end. It can only fall
    // with time, which gives a smooth decay to fit where the squared signal itself would
    // fluctuate.
    std::vector<double> remaining (band.size() + 1, 0.0);
    for (std::size_t i = band.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + band[i] * band[i];
    if (remaining[0] <= 0.0)
        return 0.0;

    // Least-squares line through the decay from -5 to -25 dB.
    double n = 0.0, st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    for (std::size_t i = 0; i < band.size(); ++i)
    {
        const double level = 10.0 * std::log10 (std::max (remaining[i] / remaining[0], 1.0e-30));
        if (level <= -5.0 && level >= -25.0)
        {
            const double t = static_cast<double> (i) / fs;
            n += 1.0;
            st += t;
            sl += level;
            stt += t * t;
            stl += t * level;
        }
    }
    // The slope is in dB per second, so -400 dB/s gives 50 ms per 20 dB. If no sample, or just
    // one, lies in the fitted range, the numerator is 0 and the result is 0 ms, as it is for
    // silence.
    const double slope = (n * stl - st * sl) / std::max (n * stt - st * st, 1.0e-30);
    return slope < 0.0 ? 1000.0 * -20.0 / slope : 0.0;
}

double timeToFall15Db (const std::vector<double>& x, std::size_t onset, double fs)
{
    const auto start = static_cast<std::ptrdiff_t> (onset) - static_cast<std::ptrdiff_t> (std::lround (0.0002 * fs));
    // The window is 22 ms long and the last of the 88 steps starts at 21.75 ms, so each slice
    // still holds some samples.
    const auto window = segment (x, start, static_cast<std::size_t> (std::lround (0.022 * fs)));
    const auto rise = static_cast<std::size_t> (std::lround (0.0001 * fs));
    const auto grid = logGrid (2000.0, 4000.0, 96.0);
    constexpr std::size_t n = 1 << 15;

    std::vector<double> initial, fallTime (grid.size(), -1.0);
    for (int step = 0; step < 88; ++step)
    {
        const auto offset = static_cast<std::size_t> (std::lround (step * 0.00025 * fs));
        std::vector<double> slice (window.begin() + static_cast<std::ptrdiff_t> (offset), window.end());
        // A raised-cosine rise over 0.1 ms softens the cut at the start of the slice. A hard edge
        // would spread energy over the whole spectrum and hide the decay in the 2 to 4 kHz levels.
        for (std::size_t i = 0; i < std::min (rise, slice.size()); ++i)
            slice[i] *= 0.5 * (1.0 - std::cos (pi * static_cast<double> (i) / static_cast<double> (rise)));
        const Spectrum s (slice, n, fs);
        for (std::size_t g = 0; g < grid.size(); ++g)
        {
            const double level = s.fractionalDb (grid[g], 6.0);
            if (step == 0)
                initial.push_back (level);
            else if (fallTime[g] < 0.0 && level <= initial[g] - 15.0)
                fallTime[g] = step * 0.25;
        }
    }
    for (auto& t : fallTime)
        if (t < 0.0)
            t = 22.0;
    std::nth_element (fallTime.begin(), fallTime.begin() + static_cast<std::ptrdiff_t> (fallTime.size() / 2), fallTime.end());
    return fallTime[fallTime.size() / 2];
}

int countReflections (const std::vector<double>& x, std::size_t onset, double fs)
{
    // The Hilbert envelope through the analytic signal.
    std::size_t n = 1;
    // Zero-padding to at least twice the length separates the tail from the start, which the
    // circular transform would otherwise place side by side.
    while (n < 2 * x.size())
        n *= 2;
    auto bins = RealFft::forward (x, n);
    std::vector<double> envelope (x.size(), 0.0);
    {
        // Turning the bins by -90 degrees gives the Hilbert transform. The first and last bins, DC
        // and Nyquist, stay zero because they have no quadrature part.
        std::vector<std::complex<double>> quadrature (bins.size());
        for (std::size_t k = 1; k + 1 < bins.size(); ++k)
            quadrature[k] = bins[k] * std::complex<double> (0.0, -1.0);
        const auto imaginary = RealFft::inverse (quadrature, n);
        // This is the squared envelope, hence the factor 10 and not 20 in the dB conversion.
        for (std::size_t i = 0; i < x.size(); ++i)
            envelope[i] = x[i] * x[i] + imaginary[i] * imaginary[i];
    }
    const double peak = *std::max_element (envelope.begin(), envelope.end());
    std::vector<double> db (envelope.size());
    for (std::size_t i = 0; i < db.size(); ++i)
        db[i] = 10.0 * std::log10 (std::max (envelope[i] / peak, 1.0e-30));

    const auto halfWindow = static_cast<std::size_t> (std::lround (0.001 * fs));
    const auto first = onset + static_cast<std::size_t> (std::lround (0.0005 * fs));
    // Stopping at the last index, and starting no lower than 1, keeps db[i - 1] and db[i + 1]
    // inside the array.
    const auto last = std::min (db.size() - 1, onset + static_cast<std::size_t> (std::lround (0.020 * fs)));
    std::vector<std::size_t> peaks;
    for (std::size_t i = std::max<std::size_t> (first, 1); i < last; ++i)
    {
        if (db[i] < -35.0 || db[i] < db[i - 1] || db[i] < db[i + 1])
            continue;
        // A peak counts only if it stands 6 dB above the median of the 1 ms on either side. The
        // median follows the general decay and is hardly moved by the peak itself; at the ends of
        // the signal the window is cut short.
        std::vector<double> around (db.begin() + static_cast<std::ptrdiff_t> (i - std::min (i, halfWindow)),
                                    db.begin() + static_cast<std::ptrdiff_t> (std::min (db.size(), i + halfWindow + 1)));
        std::nth_element (around.begin(), around.begin() + static_cast<std::ptrdiff_t> (around.size() / 2), around.end());
        if (db[i] >= around[around.size() / 2] + 6.0)
            peaks.push_back (i);
    }
    std::sort (peaks.begin(), peaks.end(), [&] (auto a, auto b)
    { return db[a] > db[b]; });
    const auto spacing = static_cast<std::size_t> (std::lround (0.0003 * fs));
    // The loudest peaks claim their place first, and a weaker one within 0.3 ms of a kept peak (13
    // samples at 44.1 kHz) is taken as part of it.
    std::vector<std::size_t> kept;
    for (const auto p : peaks)
        if (std::none_of (kept.begin(), kept.end(), [&] (auto k)
        { return (p > k ? p - k : k - p) < spacing; }))
            kept.push_back (p);
    return static_cast<int> (kept.size());
}
} // namespace

IrDetail IrDetail::measure (const juce::AudioBuffer<float>& ir, double fs)
{
    IrDetail d;
    const auto x = firstChannel (ir);
    const auto onset = onsetOf (x);
    const auto samplesOf = [fs] (double seconds)
    { return static_cast<std::ptrdiff_t> (std::lround (seconds * fs)); };
    const auto onsetIndex = static_cast<std::ptrdiff_t> (onset);

    const Spectrum whole (x, spectrumSize, fs);
    d.fineCurve = residual (whole, 200.0, 8000.0, 12.0, 96.0);
    d.fine200To8k = rms (d.fineCurve);
    d.fine2kTo6k = rms (residual (whole, 2000.0, 6000.0, 12.0, 96.0));
    d.fine200To1k = rms (residual (whole, 200.0, 1000.0, 12.0, 96.0));

    // Starts 1 ms ahead of the onset, so the 40 ms include the rise and about 39 ms after it.
    const auto first40 = segment (x, onsetIndex - samplesOf (0.001), static_cast<std::size_t> (samplesOf (0.040)));
    const Spectrum early (first40, spectrumSize, fs);
    d.notches = countNotches (residual (early, 1000.0, 8000.0, 24.0, 192.0));
    for (const double f : logGrid (100.0, 10000.0, 96.0))
        d.shape.push_back (early.fractionalDb (f, 6.0));

    auto first2 = segment (x, onsetIndex - samplesOf (0.0002), static_cast<std::size_t> (samplesOf (0.002)));
    // The last 30 % fades to exactly zero, because cutting the response off abruptly would add
    // ripple that the residual would count as detail. At 44.1 kHz that is 26 of 88 samples.
    const auto fade = static_cast<std::size_t> (0.3 * static_cast<double> (first2.size()));
    for (std::size_t i = 0; i < fade; ++i)
        first2[first2.size() - fade + i] *= 0.5 * (1.0 + std::cos (pi * static_cast<double> (i + 1) / static_cast<double> (fade)));
    d.firstTwoMsDetail = rms (residual (Spectrum (first2, spectrumSize, fs), 1500.0, 8000.0, 12.0, 96.0));

    const Spectrum bands (x, bandSpectrumSize, fs);
    // The three bands are given relative to this level, which makes them independent of how loud
    // the file is.
    const double reference = bands.fractionalDb (1000.0, 3.0);
    d.band63Db = bands.fractionalDb (63.0, 3.0) - reference;
    d.band80Db = bands.fractionalDb (80.0, 3.0) - reference;
    d.band800Db = bands.fractionalDb (800.0, 3.0) - reference;

    // The length runs to the end of the file when the start is inside it. With an onset at sample
    // 3 the start is -6 at 44.1 kHz: the length stays x.size(), six zeros lead, and the last six
    // samples drop out.
    const auto fromOnset = segment (x, onsetIndex - samplesOf (0.0002), x.size() - static_cast<std::size_t> (std::max<std::ptrdiff_t> (0, onsetIndex - samplesOf (0.0002))));
    const auto band4k = octaveBand (fromOnset, fs, 4000.0);
    const auto band1k = octaveBand (fromOnset, fs, 1000.0);
    d.earlyLate4kDb = earlyLateDb (band4k, fs);
    d.earlyLate1kDb = earlyLateDb (band1k, fs);
    d.decay500Ms = schroederMsPer20Db (octaveBand (fromOnset, fs, 500.0), fs);
    d.decay1kMs = schroederMsPer20Db (band1k, fs);

    d.waterfallMs = timeToFall15Db (x, onset, fs);
    d.reflections = countReflections (x, onset, fs);
    return d;
}

std::vector<std::pair<double, double>> fractionalOctaveLevels (const juce::AudioBuffer<float>& ir, double fs, double fraction,
                                                               double low, double high)
{
    const Spectrum s (firstChannel (ir), spectrumSize, fs);
    std::vector<std::pair<double, double>> levels;
    for (const double f : logGrid (low, high, 96.0))
        levels.emplace_back (f, s.fractionalDb (f, fraction));
    return levels;
}

double curveCorrelation (const std::vector<double>& a, const std::vector<double>& b)
{
    // Only the common length is compared, and it must be at least one point. Offset and scale of
    // either curve do not matter, and a perfectly flat curve gives 0 through the floor under the
    // root.
    const auto n = static_cast<double> (std::min (a.size(), b.size()));
    const double ma = std::accumulate (a.begin(), a.begin() + static_cast<std::ptrdiff_t> (n), 0.0) / n;
    const double mb = std::accumulate (b.begin(), b.begin() + static_cast<std::ptrdiff_t> (n), 0.0) / n;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t> (n); ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt (std::max (aa * bb, 1.0e-30));
}

double shapeDistance (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> difference;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        difference.push_back (a[i] - b[i]);
    // Removing the mean discards a pure level difference. Differences of 3 and 5 dB have mean 4
    // and leave -1 and 1, a distance of 1 dB.
    const double mean = std::accumulate (difference.begin(), difference.end(), 0.0) / static_cast<double> (difference.size());
    for (auto& v : difference)
        v -= mean;
    return rms (difference);
}

double preRingDb (const juce::AudioBuffer<float>& converted, double rate, const juce::AudioBuffer<float>& twin96k)
{
    const float twinPeak = twin96k.getMagnitude (0, 0, twin96k.getNumSamples());
    int start = 0;
    while (start < twin96k.getNumSamples() && std::abs (twin96k.getSample (0, start)) <= 1.0e-4f * twinPeak)
        ++start;
    // The instant is held in seconds so that it applies at either rate, which requires both files
    // to share the same time origin. A twin starting at sample 96 gives 0.95 ms, so samples 0 to
    // 41 are searched at 44.1 kHz. If the twin starts at once, none are searched and the result is
    // the floor of -240 dB.
    const double before = static_cast<double> (start) / 96000.0 - 0.00005;

    const float peak = converted.getMagnitude (0, 0, converted.getNumSamples());
    float largest = 0.0f;
    for (int i = 0; i < converted.getNumSamples() && static_cast<double> (i) / rate < before; ++i)
        largest = std::max (largest, std::abs (converted.getSample (0, i)));
    return 20.0 * std::log10 (std::max (static_cast<double> (largest / peak), 1.0e-12));
}

} // namespace halvorn::tools
