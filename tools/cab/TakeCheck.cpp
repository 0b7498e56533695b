#include "TakeCheck.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace halvorn::cab
{
namespace
{
juce::String seconds (int samples, double rate) { return juce::String (samples / rate, 2) + " s"; }

/** Whether the sweep's last two octaves are in the recording where the response's latency puts them.
    A take whose playback stopped early, or whose sweep lies later than the file reaches, has none
    of them. A cabinet gives back little of the top octaves, often less than the noise, so the
    recording's level there says little; the correlation with that stretch of the sweep gathers
    all of it (the gain of a matched filter, tens of dB) and is compared with what the noise
    alone would give. */
juce::String problemWithSweepEnd (const juce::AudioBuffer<float>& recording, const SweepParameters& sweep, const juce::AudioBuffer<float>& sweepSignal, int onset)
{
    const double rate = sweep.sampleRate;
    const int length = recording.getNumSamples();
    const int end = onset + sweep.leadInSamples() + sweep.sweepSamples();
    if (end > length)
        return "the sweep's end is not in the recording: the recording stops " + seconds (end - length, rate)
             + " before the sweep's end arrives";

    // The lead-in is the silence to measure the noise in: nothing of the sweep has arrived yet.
    // Without one, the tail after the response to the sweep's last frequencies (quick to die away).
    const int minimum = (int) (0.05 * rate);
    const int leadInEnd = juce::jmax (0, onset - (int) (0.01 * rate)) + sweep.leadInSamples();
    const int tailStart = end + (int) (0.25 * rate);
    int silenceFrom = 0, silenceTo = 0;
    if (leadInEnd >= minimum)
        silenceTo = leadInEnd;
    else if (length - tailStart >= minimum)
        std::tie (silenceFrom, silenceTo) = std::pair (tailStart, length);
    else
        return {}; // no silence to tell the sweep from

    const int stretch = juce::jlimit (juce::jmin ((int) (0.01 * rate), sweep.sweepSamples()), sweep.sweepSamples(),
                                      (int) (sweep.rateConstant() * std::log (4.0) * rate));
    const int sweepFrom = sweep.leadInSamples() + sweep.sweepSamples() - stretch;
    if (sweepSignal.getNumSamples() < sweepFrom + stretch)
        return {}; // not the sweep these parameters describe
    const float* const last = sweepSignal.getReadPointer (0, sweepFrom);
    double lastEnergy = 0.0;
    for (int i = 0; i < stretch; ++i)
        lastEnergy += (double) last[i] * last[i];

    // Where a response's top octaves are: from a little before its onset (a converter's filter) to
    // 5 ms after, the direct sound (the onset is where the whole band first rises).
    const int earliest = -(int) (0.001 * rate), latest = (int) (0.005 * rate);
    double best = 0.0;
    for (int c = 0; c < recording.getNumChannels(); ++c)
    {
        const float* const x = recording.getReadPointer (c);
        double noise = 0.0;
        for (int i = silenceFrom; i < silenceTo; ++i)
            noise += (double) x[i] * x[i];
        noise = std::sqrt (noise / (silenceTo - silenceFrom) * lastEnergy); // the correlation's RMS on noise alone

        double peak = 0.0;
        for (int lag = earliest; lag < latest; ++lag)
        {
            const int from = onset + sweepFrom + lag;
            double sum = 0.0;
            for (int i = juce::jmax (0, -from); i < stretch && from + i < length; ++i)
                sum += (double) last[i] * x[from + i];
            peak = std::max (peak, std::abs (sum));
        }
        best = std::max (best, peak > 0.0 ? (noise > 0.0 ? peak / noise : 1.0e30) : 0.0);
    }
    // The largest of a few hundred correlations on noise alone stays below about 4 times their RMS.
    constexpr double needed = 8.0;
    if (best >= needed)
        return {};
    return "the sweep's end is not found: its last two octaves are not in the recording at the response's latency of "
         + juce::String (1000.0 * onset / rate, 1) + " ms (it stands " + juce::String (20.0 * std::log10 (best + 1.0e-30), 1)
         + " dB over the noise, " + juce::String ((int) std::lround (20.0 * std::log10 (needed))) + " dB would do); did the playback stop early?";
}
} // namespace

juce::String levelText (float peak)
{
    return peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS" : juce::String ("silent");
}

juce::StringArray problemsWithTake (const juce::AudioBuffer<float>& recording, const SweepParameters& sweep,
                                    const juce::AudioBuffer<float>& sweepSignal, std::optional<int> onset)
{
    juce::StringArray problems;

    // Below this the noise of a microphone preamplifier is a large part of what was recorded.
    constexpr float quietestDb = -50.0f;
    // An interface's converter flattens the peaks just below full scale; a float path may pass them, but that is luck.
    constexpr float clippedDb = -0.1f;
    const float peak = recording.getMagnitude (0, recording.getNumSamples());
    const float db = juce::Decibels::gainToDecibels (peak, -200.0f);
    if (peak == 0.0f)
        problems.add ("the recording is silent: nothing reached the input; check the microphone, its cable and the input channel");
    else if (db < quietestDb)
        problems.add ("the microphone is too quiet: the recording peaks at " + levelText (peak) + " (it needs at least "
                      + juce::String (quietestDb, 0) + " dBFS); raise the preamplifier gain or --level");
    if (db >= clippedDb)
        problems.add ("the input clipped: the recording peaks at " + levelText (peak)
                      + "; lower the preamplifier gain or --level and record again");

    const int needed = sweep.totalSamples();
    if (recording.getNumSamples() < needed)
        problems.add ("the recording is shorter than the sweep and its silence: " + seconds (recording.getNumSamples(), sweep.sampleRate)
                      + " where the sweep file lasts " + seconds (needed, sweep.sampleRate) + "; record all of it");

    if (onset)
        if (auto problem = problemWithSweepEnd (recording, sweep, sweepSignal, *onset); problem.isNotEmpty())
            problems.add (problem);
    return problems;
}

} // namespace halvorn::cab
