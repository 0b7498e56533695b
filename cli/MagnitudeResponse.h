#pragma once

#include <vector>

/** The magnitude response of one IR channel, read at chosen frequencies.

    The spectrum comes from one zero-padded FFT of the whole IR; each requested
    frequency gets the mean power of the bins within a fractional-octave band
    around it, so that a room's dense comb reads as the curve an ear follows
    rather than as a band of noise. A band that holds no bin is read between
    the two nearest bins.
*/
struct MagnitudeResponse
{
    /** Band width around each frequency, in octaves (0 reads single bins). */
    double smoothingOctaves = 1.0 / 12.0;

    /** Power gain |H(f)|^2 at each frequency in Hz (linear, not dB). */
    std::vector<double> powerAt (const float* ir, int length, double sampleRate,
                                 const std::vector<double>& frequencies) const;
};

/** `count` frequencies from `lowest` to `highest` Hz, evenly spaced on a log axis. */
std::vector<double> logSpacedFrequencies (double lowest, double highest, int count);
