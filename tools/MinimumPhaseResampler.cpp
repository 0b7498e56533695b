#include "MinimumPhaseResampler.h"

#include "RealFft.h"

#include <cmath>
#include <complex>
#include <numeric>

namespace halvorn::tools
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double passEdgeHz = 18000.0;
constexpr double stopEdgeHz = 21500.0;
constexpr double stopFloor = 1.0e-5;  // -100 dB

// The minimum-phase response on the n-point grid whose magnitude is the
// low-pass's, from the folded real cepstrum of its log magnitude.
std::vector<std::complex<double>> minimumPhaseLowPass (std::size_t n, double rate)
{
    std::vector<std::complex<double>> logMagnitude (n / 2 + 1);
    for (std::size_t k = 0; k < logMagnitude.size(); ++k)
    {
        const double f = static_cast<double> (k) * rate / static_cast<double> (n);
        double gain = 1.0;
        if (f >= stopEdgeHz)
            gain = stopFloor;
        else if (f > passEdgeHz)
            gain = std::max (stopFloor, 0.5 * (1.0 + std::cos (pi * (f - passEdgeHz) / (stopEdgeHz - passEdgeHz))));
        logMagnitude[k] = std::log (gain);
    }
    auto cepstrum = RealFft::inverse (logMagnitude, n);
    for (std::size_t i = 1; i < n / 2; ++i)
        cepstrum[i] *= 2.0;
    for (std::size_t i = n / 2 + 1; i < n; ++i)
        cepstrum[i] = 0.0;
    auto response = RealFft::forward (cepstrum, n);
    for (auto& bin : response)
        bin = std::exp (bin);
    return response;
}
} // namespace

std::vector<double> convertMinimumPhase (const std::vector<double>& signal, double fromRate, double toRate)
{
    // Both rates' grids share the transform's bin spacing: the input size is a
    // multiple of what makes the output size whole (320 input samples are 147
    // at 44.1 kHz and 160 at 48 kHz, from 96 kHz), with room for the
    // low-pass's tail, so nothing wraps round to the front.
    const auto fromWhole = static_cast<long> (std::lround (fromRate)), toWhole = static_cast<long> (std::lround (toRate));
    const auto divisor = std::gcd (fromWhole, toWhole);
    const auto step = static_cast<std::size_t> (fromWhole / divisor);
    const auto wanted = 2 * signal.size() + static_cast<std::size_t> (0.01 * fromRate);
    const std::size_t inputSize = (wanted + step - 1) / step * step;
    const std::size_t outputSize = inputSize / step * static_cast<std::size_t> (toWhole / divisor);

    const auto spectrum = RealFft::forward (signal, inputSize);
    // The low-pass is made minimum-phase on the model rate's grid, where its
    // response is oversampled: read between those samples, as the lower
    // rate's grid does, it stays causal too (made on the lower rate's own
    // grid, its precursor at an onset between two samples reached -22 dB).
    const auto lowPass = minimumPhaseLowPass (inputSize, fromRate);
    std::vector<std::complex<double>> converted (outputSize / 2 + 1);
    const double scale = static_cast<double> (outputSize) / static_cast<double> (inputSize);
    for (std::size_t k = 0; k < converted.size() && k < spectrum.size(); ++k)
        converted[k] = spectrum[k] * lowPass[k] * scale;
    // The output's Nyquist bin stands for a real cosine only.
    converted.back() = { converted.back().real(), 0.0 };

    auto result = RealFft::inverse (converted, outputSize);
    result.resize (static_cast<std::size_t> (std::lround (static_cast<double> (signal.size()) * toRate / fromRate)));
    return result;
}

} // namespace halvorn::tools
