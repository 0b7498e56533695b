#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace halvorn::tools
{

/** The third-octave bands in which real close-miked cabinets were measured. */
inline constexpr std::array<double, 14> referenceBandCentres { 63.0, 100.0, 160.0, 250.0, 400.0, 630.0, 1000.0,
                                                               1600.0, 2500.0, 4000.0, 6300.0, 8000.0, 10000.0, 12500.0 };
inline constexpr std::size_t referenceBandOf1k = 6;

/** Four published impulse responses of closed-back guitar cabinets (two 4x12,
    two 2x12) with an SM57 on axis at the grille, measured as the library is:
    third-octave band levels relative to the 1 kHz band, the spectral centroid
    and the time for the Schroeder-integrated energy to fall 20 dB. */
struct RealCabinetFigures
{
    std::array<double, 14> bandsDb;
    double centroidHz;
    double decayMs;
};

inline constexpr RealCabinetFigures realTenthPercentile { { -10.5, 5.3, 7.8, 4.9, 2.8, -0.2, 0.0, 2.4, 6.5, 6.4, -2.1, -17.3, -21.6, -28.4 }, 3700.0, 6.6 };
inline constexpr RealCabinetFigures realMedian { { -7.3, 7.3, 8.7, 6.2, 3.4, 0.3, 0.0, 2.9, 7.9, 7.2, -0.6, -12.0, -16.9, -25.9 }, 3940.0, 9.6 };
inline constexpr RealCabinetFigures realNinetiethPercentile { { -5.3, 8.6, 10.0, 6.3, 3.6, 0.9, 0.0, 3.3, 9.7, 10.4, 1.5, -10.6, -13.1, -23.3 }, 4120.0, 11.4 };

/** Measurements on one channel of an impulse response, from a zero-padded
    power spectrum and the backward-integrated energy. */
class IrMeasurements
{
public:
    IrMeasurements (const juce::AudioBuffer<float>& ir, int channel, double sampleRate);

    /** Mean power per bin between f / 2^(1/6) and f * 2^(1/6), in dB. */
    double thirdOctaveDb (double centre) const;

    /** thirdOctaveDb at each reference centre minus the 1 kHz band. */
    std::array<double, 14> referenceBandsDb() const;

    /** Power-weighted mean frequency over 20 Hz - 20 kHz. */
    double centroidHz() const;

    /** Milliseconds from the arrival (the first sample at a tenth of the
        peak) until the energy still to come is 20 dB below the total. */
    double decayTo20DbMs() const;

    /** Milliseconds from the start of the file to the arrival. */
    double arrivalMs() const;

private:
    double rate;
    std::vector<double> power;
    double binWidth = 1.0;
    double arrivalSeconds = 0.0;
    double decaySeconds = 0.0;
};

} // namespace halvorn::tools
