/*
 * Computes an exponential sine sweep from a set of parameters, and converts those parameters to
 * and from a line of text that can travel with the audio. problem() holds the allowed ranges;
 * fromDescription() applies it to what it reads, but makeSweep() does not check, so its caller
 * must. Sample counts and the rate constant are derived on each call, so they follow any change of
 * the fields.
 */
#include "ExponentialSweep.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace halvorn::cab
{
namespace
{
constexpr const char* descriptionTag = "halvorn-cab exponential sweep";

// The fade-in spans a few periods of the lowest frequency, the fade-out a few
// of the highest: short enough to keep the band, long enough to avoid clicks.
double fadeInSeconds (const SweepParameters& p) { return juce::jlimit (0.005, 0.2, 4.0 / p.startHz); }
// With the default band, 4 / 20 gives a fade-in of 0.2 s and 40 / 20000 a fade-out of 0.002 s,
// each right at a limit.
double fadeOutSeconds (const SweepParameters& p) { return juce::jlimit (0.002, 0.05, 40.0 / p.endHz); }
} // namespace

int SweepParameters::sweepSamples() const { return (int) std::lround (seconds * sampleRate); }
int SweepParameters::leadInSamples() const { return (int) std::lround (leadInSeconds * sampleRate); }
// Each part is rounded by itself, so the parts add up exactly: the defaults give 24000 + 480000 +
// 96000 = 600000 samples.
int SweepParameters::totalSamples() const { return leadInSamples() + sweepSamples() + (int) std::lround (tailSeconds * sampleRate); }
double SweepParameters::rateConstant() const { return seconds / std::log (endHz / startHz); }

juce::String SweepParameters::problem() const
{
    // The conditions are written as negated ranges so that NaN, which fails every comparison, is
    // rejected too.
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        return "the rate must be 8000 to 384000 Hz";
    if (! (seconds >= 0.5 && seconds <= 60.0))
        return "the sweep must last 0.5 to 60 seconds";
    if (! (levelDb >= -60.0 && levelDb <= 0.0))
        return "the level must be -60 to 0 dBFS";
    if (! (startHz >= 1.0 && endHz > 2.0 * startHz && endHz < 0.5 * sampleRate))
        return "the band must start at 1 Hz or above and end below half the rate";
    if (! (leadInSeconds >= 0.0 && leadInSeconds <= 10.0 && tailSeconds >= 0.0 && tailSeconds <= 30.0))
        return "lead-in and tail must be 0 to 10 and 0 to 30 seconds";
    return {};
}

const char* sweepMetadataKey() { return juce::WavAudioFormat::riffInfoComment; }

juce::String SweepParameters::describe() const
{
    // The keys must match those in fromDescription(). Values are rounded to the decimals given
    // here, so reading them back is exact only to that precision.
    return juce::String (descriptionTag) + ": rate=" + juce::String (sampleRate, 3) + " start_hz=" + juce::String (startHz, 6)
         + " end_hz=" + juce::String (endHz, 6) + " seconds=" + juce::String (seconds, 6) + " level_db="
         + juce::String (levelDb, 6) + " lead_in=" + juce::String (leadInSeconds, 6) + " tail=" + juce::String (tailSeconds, 6);
}

std::optional<SweepParameters> SweepParameters::fromDescription (const juce::String& text)
{
    if (! text.startsWith (descriptionTag))
        return std::nullopt;

    juce::StringPairArray values;
    for (const auto& token : juce::StringArray::fromTokens (text.fromFirstOccurrenceOf (":", false, false), " ", ""))
        if (token.contains ("="))
            values.set (token.upToFirstOccurrenceOf ("=", false, false), token.fromFirstOccurrenceOf ("=", false, false));

    // A missing key would otherwise read as 0, which is a valid level, lead-in and tail.
    for (const auto* key : { "rate", "start_hz", "end_hz", "seconds", "level_db", "lead_in", "tail" })
        if (! values.containsKey (key))
            return std::nullopt;

    SweepParameters p;
    p.sampleRate = values["rate"].getDoubleValue();
    p.startHz = values["start_hz"].getDoubleValue();
    p.endHz = values["end_hz"].getDoubleValue();
    p.seconds = values["seconds"].getDoubleValue();
    p.levelDb = values["level_db"].getDoubleValue();
    p.leadInSeconds = values["lead_in"].getDoubleValue();
    p.tailSeconds = values["tail"].getDoubleValue();
    if (p.problem().isNotEmpty())
        return std::nullopt;
    return p;
}

juce::AudioBuffer<float> makeSweep (const SweepParameters& p)
{
    juce::AudioBuffer<float> buffer (1, p.totalSamples());
    buffer.clear();

    const int n = p.sweepSamples();
    const int lead = p.leadInSamples();
    const double amplitude = std::pow (10.0, p.levelDb / 20.0);
    const double L = p.rateConstant();
    const double fadeIn = fadeInSeconds (p) * p.sampleRate;
    const double fadeOut = fadeOutSeconds (p) * p.sampleRate;
    auto* out = buffer.getWritePointer (0);

    for (int i = 0; i < n; ++i)
    {
        const double t = i / p.sampleRate;
        // The phase is the integral of the frequency startHz * exp(t / L), which reaches endHz at
        // t = seconds. By default it passes about 632 Hz halfway, the geometric mean of 20 and
        // 20000.
        const double phase = juce::MathConstants<double>::twoPi * p.startHz * L * (std::exp (t / L) - 1.0);
        double gain = amplitude;
        if (i < fadeIn)
            gain *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fadeIn);
        // Counted back from the last sample, so that the raised cosine ends at exactly zero, just
        // as the fade-in starts there.
        if (n - 1 - i < fadeOut)
            gain *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (n - 1 - i) / fadeOut);
        out[lead + i] = (float) (gain * std::sin (phase));
    }
    return buffer;
}

} // namespace halvorn::cab
