#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

namespace halvorn::tools
{

/** The fine structure, onset, tail and reflections of one close-microphone
    IR (first channel), measured as the figures of nine real close-miked
    cabinets were: power spectra zero-padded to 2^17 samples (2^18 for the
    bands), fractional-octave levels as the mean power over
    [fc 2^(-1/2k), fc 2^(1/2k)] on a grid of 96 points an octave (192 for
    notches). Meant for 44.1 kHz files. */
struct IrDetail
{
    double fine200To8k = 0.0;     // RMS of (1/12-octave - 1/3-octave level), dB
    double fine2kTo6k = 0.0;
    double fine200To1k = 0.0;
    std::vector<double> fineCurve; // 1/12 - 1/3 octave, 200 Hz - 8 kHz, for correlations
    int notches = 0;               // 1-8 kHz, deeper than 3 dB, first 40 ms
    double firstTwoMsDetail = 0.0; // fine structure 1.5-8 kHz of the first 2 ms
    std::vector<double> shape;     // 1/6-octave levels of the first 40 ms, 100 Hz - 10 kHz
    double band63Db = 0.0;         // third-octave bands relative to the 1 kHz one
    double band80Db = 0.0;
    double band800Db = 0.0;
    double earlyLate4kDb = 0.0;    // octave band energy of the first 3.2 ms over the rest
    double earlyLate1kDb = 0.0;
    double decay500Ms = 0.0;       // Schroeder decay, ms per 20 dB (fit -5 to -25 dB)
    double decay1kMs = 0.0;
    double waterfallMs = 0.0;      // median over 2-4 kHz of the time to fall 15 dB
    int reflections = 0;           // discrete reflections in 0.5-20 ms

    static IrDetail measure (const juce::AudioBuffer<float>& ir, double sampleRate);
};

/** The first channel's 1/fraction-octave levels (dB, mean power as the
    measures use it) at 96 points an octave from low to high: frequency and
    level pairs. */
std::vector<std::pair<double, double>> fractionalOctaveLevels (const juce::AudioBuffer<float>& ir, double sampleRate,
                                                               double fraction, double low, double high);

/** Pearson correlation of two equally long curves. */
double curveCorrelation (const std::vector<double>& a, const std::vector<double>& b);

/** RMS of the difference of two shape curves with its mean removed, dB. */
double shapeDistance (const std::vector<double>& a, const std::vector<double>& b);

/** The largest sample of converted (a 44.1 or 48 kHz file) before the instant
    its 96 kHz twin starts (its first sample above -80 dB of its peak), less
    0.05 ms, in dB relative to the file's peak. */
double preRingDb (const juce::AudioBuffer<float>& converted, double rate, const juce::AudioBuffer<float>& twin96k);

} // namespace halvorn::tools
