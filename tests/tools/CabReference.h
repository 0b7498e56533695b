#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

/** The capture tests' own references: a plain FFT, convolution, and how far a
    recovered IR is from the known one. Independent of the FFTW code under test. */
namespace CabReference
{
using Complex = std::complex<double>;

/** Iterative radix-2 FFT in double precision: the test's own reference. */
inline void fft (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * juce::MathConstants<double>::pi / (double) len;
        const Complex step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            Complex w (1.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    if (inverse)
        for (auto& x : a)
            x /= (double) n;
}

inline size_t powerOfTwoAtLeast (size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

inline std::vector<Complex> spectrum (const std::vector<double>& x, size_t size)
{
    std::vector<Complex> a (size);
    for (size_t i = 0; i < x.size() && i < size; ++i)
        a[i] = x[i];
    fft (a, false);
    return a;
}

inline std::vector<double> convolve (const std::vector<double>& x, const std::vector<double>& h)
{
    const size_t size = powerOfTwoAtLeast (x.size() + h.size());
    auto a = spectrum (x, size);
    const auto b = spectrum (h, size);
    for (size_t k = 0; k < size; ++k)
        a[k] *= b[k];
    fft (a, true);
    std::vector<double> y (x.size() + h.size() - 1);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = a[i].real();
    return y;
}

/** The lag (0 to 10 ms) at which `recovered` lines up best with `known`. */
inline int bestLag (const std::vector<double>& known, const std::vector<double>& recovered, double rate)
{
    const int maxLag = (int) (0.01 * rate);
    double bestCorrelation = -1.0;
    int best = 0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double c = 0.0;
        for (size_t i = 0; i < known.size() && i + (size_t) lag < recovered.size(); ++i)
            c += known[i] * recovered[i + (size_t) lag];
        if (std::abs (c) > bestCorrelation)
        {
            bestCorrelation = std::abs (c);
            best = lag;
        }
    }
    return best;
}

/** Error energy of `recovered` against `known` delayed by `lag`, in [lowHz, highHz] and relative to
    the known IR's energy there: complex, so level and phase both count; with `fitGain`, after the
    best real gain (for IRs whose level is not the known one's). */
inline double spectralErrorDb (const std::vector<double>& known, const std::vector<double>& recovered, double rate,
                               double lowHz, double highHz, int lag, bool fitGain)
{
    std::vector<double> shifted ((size_t) lag, 0.0);
    shifted.insert (shifted.end(), known.begin(), known.end());
    const size_t size = powerOfTwoAtLeast (std::max (shifted.size(), recovered.size()));
    const auto a = spectrum (shifted, size), b = spectrum (recovered, size);

    double ab = 0.0, bb = 0.0;
    std::vector<size_t> band;
    for (size_t k = 0; k <= size / 2; ++k)
        if (const double hz = (double) k * rate / (double) size; hz >= lowHz && hz <= highHz)
            band.push_back (k);
    for (auto k : band)
    {
        ab += (std::conj (b[k]) * a[k]).real();
        bb += std::norm (b[k]);
    }
    const double gain = fitGain ? ab / bb : 1.0;
    double error = 0.0, energy = 0.0;
    for (auto k : band)
    {
        error += std::norm (gain * b[k] - a[k]);
        energy += std::norm (a[k]);
    }
    return 10.0 * std::log10 (error / energy);
}

/** Error energy of `recovered` against `known` in [lowHz, highHz], relative to the
    known IR's energy there, after the best integer lag and the best real gain. */
inline double bandErrorDb (const std::vector<double>& known, const std::vector<double>& recovered, double rate,
                           double lowHz, double highHz, int& bestLagFound)
{
    bestLagFound = bestLag (known, recovered, rate);
    return spectralErrorDb (known, recovered, rate, lowHz, highHz, bestLagFound, true);
}

/** The transfer function of `x` at `hz`, summed directly (no bins): exact at any frequency. */
inline Complex responseAt (const std::vector<double>& x, double hz, double rate)
{
    Complex sum;
    for (size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * (double) n / rate);
    return sum;
}

} // namespace CabReference
