#pragma once

#include "ExponentialSweep.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace halvorn::cab
{

struct DeconvolutionOptions
{
    double maxSeconds = 1.0;      // the IR is never longer
    double preOnsetSeconds = 0.001; // kept before the onset, for the band limit's ringing
};

struct DeconvolutionResult
{
    juce::AudioBuffer<float> ir;
    juce::String error;          // empty when ir is usable
    int onsetInRecording = 0;    // samples from the recording's start to the response's onset
    double noiseFloorDb = 0.0;   // below the IR's peak; 0 when it could not be measured
};

/** Recovers the impulse response of whatever played `sweep` into `recording`.

    The recording is divided by the sweep in the frequency domain (a
    regularised inverse filter, in the sweep's band only). With an exponential
    sweep, each harmonic of a distortion lands as its own response before the
    linear one, so cutting from the linear response's onset leaves them out.
    Below the sweep's start the band limit takes the system's response away;
    what that leaves before the onset is fitted and the part taken away given
    back, so that the cut does not tilt the phase of the lowest octaves.
    The end is where the response sinks into the noise floor, with a fade.
    All channels share one onset and one length, so a stereo pair keeps its
    timing. */
DeconvolutionResult deconvolveSweep (const juce::AudioBuffer<float>& sweep, const SweepParameters& parameters,
                                     const juce::AudioBuffer<float>& recording, const DeconvolutionOptions& options = {});

/** Index of the first sample that reaches a tenth of the peak, searching up
    to 10 ms before the peak: where the response starts. */
int findOnset (const float* samples, int length, double sampleRate);

} // namespace halvorn::cab
