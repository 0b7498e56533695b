#include "MinimumPhaseResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace halvorn::tools;

// The tools' own conversion from the model's 96 kHz to the two lower rates,
// checked against a direct DFT in double precision: a unit impulse converts
// to a response that is flat to 18 kHz and silent before the impulse.
namespace
{
constexpr double pi = 3.14159265358979323846;

double levelDb (const std::vector<double>& x, double frequency, double rate)
{
    std::complex<double> sum;
    for (std::size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar (1.0, -2.0 * pi * frequency * static_cast<double> (n) / rate);
    return 20.0 * std::log10 (std::abs (sum));
}

class MinimumPhaseResampler : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (MinimumPhaseResampler, AnImpulseConvertsFlatToEighteenKilohertzWithNothingBeforeIt)
{
    const double rate = GetParam();
    // An impulse between two of the output's samples, as a model's arrival is.
    std::vector<double> impulse (9600, 0.0);
    impulse[1001] = 1.0;
    const auto converted = convertMinimumPhase (impulse, 96000.0, rate);
    ASSERT_EQ (converted.size(), static_cast<std::size_t> (std::lround (9600.0 * rate / 96000.0)));

    // A band-limited impulse keeps the area of the original: its spectrum
    // stands at rate / 96 kHz. Tolerance 0.05 dB: the low-pass is flat there.
    const double reference = 20.0 * std::log10 (rate / 96000.0);
    for (const double frequency : { 20.0, 100.0, 1000.0, 5000.0, 10000.0, 16000.0, 18000.0 })
        EXPECT_NEAR (levelDb (converted, frequency, rate), reference, 0.05) << frequency << " Hz";
    // Above the band edge it is gone (-100 dB by 21.5 kHz; 60 dB asked here).
    EXPECT_LT (levelDb (converted, 21800.0, rate), reference - 60.0);

    // Nothing before the impulse's instant: at most -80 dB of the peak (read
    // between the model rate's samples, the low-pass's -100 dB floor leaves
    // about -88 dB within one sample of the onset; a linear-phase converter
    // rings at -20 dB there).
    double peak = 0.0, before = 0.0;
    for (std::size_t n = 0; n < converted.size(); ++n)
    {
        peak = std::max (peak, std::abs (converted[n]));
        if (static_cast<double> (n) / rate < 1001.0 / 96000.0)
            before = std::max (before, std::abs (converted[n]));
    }
    EXPECT_LT (20.0 * std::log10 (before / peak + 1.0e-300), -80.0);
}

INSTANTIATE_TEST_SUITE_P (LowerRates, MinimumPhaseResampler, ::testing::Values (44100.0, 48000.0));
