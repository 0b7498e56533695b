#include "tools/CabReference.h"
#include "tools/ScopedTempFolder.h"

#include "CabCommand.h"
#include "ExponentialSweep.h"
#include "IrSynthesiser.h"
#include "TakeCheck.h"
#include "SweepDeconvolver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>
#include <csignal>
#include <sys/resource.h>

using namespace halvorn::cab;

namespace
{
using namespace CabReference;

/** A close-microphone IR from the synthetic library's physical model: a speaker's
    band, not a flat one, as a real capture would give. */
std::vector<double> knownIr (double rate, int channel)
{
    halvorn::tools::IrChoice choice;
    choice.model = channel == 0 ? halvorn::tools::MicModel::SM57 : halvorn::tools::MicModel::MD421;
    choice.position = channel == 0 ? 1 : 0;
    choice.presence = 3;
    const auto ir = halvorn::tools::renderImpulseResponse (choice, rate);
    return { ir.getReadPointer (0), ir.getReadPointer (0) + ir.getNumSamples() };
}

/** A cabinet of a few decaying resonances after a delay, over a direct sound: unlike a
    loudspeaker's, its response reaches down to DC, so what the deconvolution's band limit takes
    away below the sweep is as strong as what it keeps. Faded out over its last tenth. */
std::vector<double> resonantCabinet (double rate)
{
    const int delay = (int) (0.002 * rate), length = (int) (0.3 * rate), fade = length / 10;
    std::vector<double> h ((size_t) length, 0.0);
    h[(size_t) delay] = 0.6;
    struct Resonance
    {
        double hz, decaySeconds, amplitude;
    };
    for (const auto& r : { Resonance { 70.0, 0.04, 0.03 }, Resonance { 120.0, 0.025, 0.03 }, Resonance { 800.0, 0.008, 0.05 },
                           Resonance { 2500.0, 0.003, 0.08 }, Resonance { 5000.0, 0.0015, 0.08 } })
        for (int i = delay; i < length; ++i)
        {
            const double t = (i - delay) / rate;
            h[(size_t) i] += r.amplitude * std::exp (-t / r.decaySeconds) * std::sin (juce::MathConstants<double>::twoPi * r.hz * t);
        }
    for (int i = length - fade; i < length; ++i)
        h[(size_t) i] *= 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - (length - fade)) / fade);
    return h;
}

/** The sweep through `cabinet` as a recording: `latency` samples late, peaking at `peakDb`
    dBFS, with white noise of `noiseRms` added (seeded); the cabinet falls silent at `signalUntil`
    (the playback stopped). The gain applied is passed back. */
juce::AudioBuffer<float> recordingOf (const std::vector<double>& sweep, const std::vector<double>& cabinet, int latency,
                                      double peakDb, double noiseRms, int length, double& gain,
                                      int signalUntil = std::numeric_limits<int>::max())
{
    const auto wet = convolve (sweep, cabinet);
    double wetPeak = 0.0;
    for (auto v : wet)
        wetPeak = std::max (wetPeak, std::abs (v));
    gain = std::pow (10.0, peakDb / 20.0) / wetPeak;
    std::mt19937 rng (11u);
    std::normal_distribution<double> noise (0.0, noiseRms);
    juce::AudioBuffer<float> recording (1, length);
    for (int i = 0; i < length; ++i)
    {
        const int source = i - latency;
        const double v = source >= 0 && source < (int) wet.size() && i < signalUntil ? gain * wet[(size_t) source] : 0.0;
        recording.setSample (0, i, (float) (v + (noiseRms > 0.0 ? noise (rng) : 0.0)));
    }
    return recording;
}

int firstAboveTenthOfPeak (const std::vector<double>& x)
{
    double peak = 0.0;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) >= 0.1 * peak)
            return (int) i;
    return -1;
}

/** The sweep through a memoryless soft clipper u + 0.2 u² − u³/3 (u = 3x), as an
    interface records it: band-limited (no harmonic folds back from above the
    Nyquist frequency) and AC-coupled (no offset). With x = Re z, z analytic of
    amplitude A: x² = (A² + Re z²) / 2 and x³ = (3 A² Re z + Re z³) / 4; each
    harmonic fades out smoothly as its frequency k·f(t) rises from 0.35 to 0.45 of
    the rate (an abrupt stop would be a click of its own). */
double below (double hz, double rate)
{
    const double s = juce::jlimit (0.0, 1.0, (hz / rate - 0.35) / 0.1);
    return 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * s);
}

std::vector<double> distortedSweep (const std::vector<double>& x, const SweepParameters& p)
{
    const size_t size = powerOfTwoAtLeast (x.size());
    auto z = spectrum (x, size);
    for (size_t k = 1; k < size / 2; ++k)
        z[k] *= 2.0;
    for (size_t k = size / 2 + 1; k < size; ++k)
        z[k] = 0.0;
    fft (z, true);

    const double L = p.seconds / std::log (p.endHz / p.startHz);
    std::vector<double> y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        const Complex u = 3.0 * z[n];
        const double a2 = std::norm (u);
        const double hz = p.startHz * std::exp (((double) n - p.leadInSeconds * p.sampleRate) / p.sampleRate / L);
        const double second = below (2.0 * hz, p.sampleRate) * (u * u).real();
        const double third = below (3.0 * hz, p.sampleRate) * (u * u * u).real();
        y[n] = (u.real() + 0.2 * second / 2.0 - (3.0 * a2 * u.real() + third) / 12.0) / 3.0;
    }
    return y;
}

std::vector<double> channelOf (const juce::AudioBuffer<float>& b, int c)
{
    return { b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples() };
}

int run (const juce::StringArray& arguments, juce::String* errors = nullptr)
{
    juce::MemoryOutputStream out, err;
    const int status = runCabCommand (arguments, juce::File(), out, err);
    if (errors != nullptr)
        *errors = err.toString();
    return status;
}

struct CaptureCase
{
    int rate;
    int channels;
};
} // namespace

class SweepCapture : public ::testing::TestWithParam<CaptureCase>
{
};

// The whole path a user takes: the sweep file, a recording of a mildly distorting,
// noisy cabinet at some latency, and the IR written by deconvolve.
TEST_P (SweepCapture, RecoversTheIrWithoutTheDistortionProducts)
{
    const auto [rate, channels] = GetParam();
    ScopedTempFolder temp;
    const auto sweepFile = temp.get().getChildFile ("sweep.wav");
    ASSERT_EQ (run ({ "sweep", sweepFile.getFullPathName(), "--rate", juce::String (rate), "--seconds", "2" }), 0);

    double sweepRate = 0.0;
    juce::StringPairArray metadata;
    const auto sweepAudio = TestSupport::readWav (sweepFile, sweepRate, &metadata);
    const auto stored = SweepParameters::fromDescription (metadata[sweepMetadataKey()]);
    ASSERT_TRUE (stored.has_value());
    ASSERT_EQ (sweepRate, (double) rate);
    const auto sweep = channelOf (sweepAudio, 0);

    // What the distortion adds beyond a gain: the residue after the best linear fit.
    const auto distorted = distortedSweep (sweep, *stored);
    double sd = 0.0, ss = 0.0;
    for (size_t i = 0; i < sweep.size(); ++i)
    {
        sd += sweep[i] * distorted[i];
        ss += sweep[i] * sweep[i];
    }
    double distortionEnergy = 0.0;
    for (size_t i = 0; i < sweep.size(); ++i)
        distortionEnergy += std::pow (distorted[i] - sd / ss * sweep[i], 2.0);
    const double sweepEnergy = ss;
    // Strong enough that an IR keeping its products would miss the -30 dB below.
    ASSERT_GT (10.0 * std::log10 (distortionEnergy / sweepEnergy), -27.0);

    const int latency = (int) (0.003 * rate) + 17;
    const int recordingLength = (int) sweep.size() + (int) (0.3 * rate);
    juce::AudioBuffer<float> recording (channels, recordingLength);
    std::vector<std::vector<double>> irs;
    std::mt19937 rng (7u);
    std::uniform_real_distribution<double> noise (-0.001 * std::sqrt (3.0), 0.001 * std::sqrt (3.0)); // -60 dBFS RMS
    for (int c = 0; c < channels; ++c)
    {
        irs.push_back (knownIr (rate, c));
        const auto wet = convolve (distorted, irs.back());
        double wetPeak = 0.0;
        for (auto v : wet)
            wetPeak = std::max (wetPeak, std::abs (v));
        const double gain = 0.5 / wetPeak; // recorded peaking at -6 dBFS
        for (int i = 0; i < recordingLength; ++i)
        {
            const int source = i - latency - 5 * c; // the second microphone a little further away
            const double v = source >= 0 && source < (int) wet.size() ? gain * wet[(size_t) source] : 0.0;
            recording.setSample (c, i, (float) (v + noise (rng)));
        }
    }
    const auto recordingFile = temp.get().getChildFile ("recording.wav");
    ASSERT_TRUE (TestSupport::writeWav (recordingFile, recording, rate));

    const auto irFile = temp.get().getChildFile ("ir.wav");
    juce::String errors;
    ASSERT_EQ (run ({ "deconvolve", "--sweep", sweepFile.getFullPathName(), recordingFile.getFullPathName(),
                      irFile.getFullPathName() },
                    &errors),
               0)
        << errors;

    double irRate = 0.0;
    const auto ir = TestSupport::readWav (irFile, irRate);
    ASSERT_EQ (irRate, (double) rate);
    ASSERT_EQ (ir.getNumChannels(), channels);

    // The IR was measured where the sweep has energy: compare there.
    const double highHz = std::min (20000.0, 0.45 * rate);
    int firstLag = -1;
    for (int c = 0; c < channels; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        int lag = 0;
        const auto recovered = channelOf (ir, c);
        EXPECT_LT (bandErrorDb (irs[(size_t) c], recovered, rate, 20.0, highHz, lag), -30.0);

        // One onset for all channels: the second keeps its 5 samples of extra delay.
        if (c == 0)
            firstLag = lag;
        else
            EXPECT_EQ (lag, firstLag + 5);

        // The IR starts just before the linear response, so that the distortion products
        // (hundreds of milliseconds earlier) cannot be in it.
        const int knownOnset = lag + firstAboveTenthOfPeak (irs[(size_t) c]);
        EXPECT_GE (knownOnset, 1);
        EXPECT_LE (knownOnset, (int) (0.0015 * rate));
    }

    // The noise after the response is trimmed (the cap is a second) and faded out.
    EXPECT_LT (ir.getNumSamples(), rate / 4);
    EXPECT_GT (ir.getNumSamples(), rate / 100);
    const float peak = ir.getMagnitude (0, ir.getNumSamples());
    for (int c = 0; c < channels; ++c)
        EXPECT_LT (std::abs (ir.getSample (c, ir.getNumSamples() - 1)), 1.0e-3f * peak);
}

INSTANTIATE_TEST_SUITE_P (Rates, SweepCapture,
                          ::testing::Values (CaptureCase { 44100, 1 }, CaptureCase { 48000, 2 }, CaptureCase { 96000, 1 }));

TEST (Sweep, IsAnExponentialSweepAtTheAskedLevelWithItsParametersStored)
{
    ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("sweep.wav");
    ASSERT_EQ (run ({ "sweep", file.getFullPathName(), "--seconds", "3", "--level", "-6" }), 0);

    double rate = 0.0;
    juce::StringPairArray metadata;
    const auto audio = TestSupport::readWav (file, rate, &metadata);
    ASSERT_EQ (rate, 48000.0);
    ASSERT_EQ (audio.getNumChannels(), 1);

    const auto stored = SweepParameters::fromDescription (metadata[sweepMetadataKey()]);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->seconds, 3.0);
    EXPECT_EQ (stored->levelDb, -6.0);
    EXPECT_EQ (audio.getNumSamples(), stored->totalSamples());

    const auto x = channelOf (audio, 0);
    const int lead = stored->leadInSamples();
    ASSERT_GT (lead, 0);
    for (int i = 0; i < lead; ++i)
        ASSERT_EQ (x[(size_t) i], 0.0) << "the lead-in is silent";
    EXPECT_NEAR (20.0 * std::log10 (audio.getMagnitude (0, 0, audio.getNumSamples())), -6.0, 0.05);
    EXPECT_LT (std::abs (x[(size_t) lead + 1]), 0.01) << "faded in";
    EXPECT_LT (std::abs (x[(size_t) (lead + stored->sweepSamples() - 2)]), 0.01) << "faded out";

    // The phase of an exponential sweep from 20 Hz to 20 kHz in 3 s: the zero crossings
    // over any stretch count twice the cycles of f(t) = 20 Hz · 1000^(t / 3 s) there.
    const double L = 3.0 / std::log (1000.0);
    const auto cycles = [L] (double t)
    { return 20.0 * L * std::exp (t / L); };
    for (const double t : { 0.5, 1.0, 1.5, 2.0, 2.5 })
    {
        const double from = t - 0.1, to = t + 0.1;
        int crossings = 0;
        for (int i = lead + (int) (from * rate); i < lead + (int) (to * rate); ++i)
            crossings += (x[(size_t) i] < 0.0f) != (x[(size_t) i + 1] < 0.0f);
        const double expected = 2.0 * (cycles (to) - cycles (from));
        EXPECT_NEAR (crossings, expected, 2.0 + 0.005 * expected) << "at " << t << " s";
    }
}

TEST (Sweep, IsWrittenAtEveryRateItTakesWhetherItsLengthIsOddOrEven)
{
    // 24-bit mono of an odd length gets a pad byte after its data chunk, which the size check once took for a failed write.
    ScopedTempFolder temp;
    for (const auto rate : { 22050.0, 44100.0, 11025.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        const auto file = temp.get().getChildFile ("sweep-" + juce::String ((int) rate) + ".wav");
        juce::String errors;
        ASSERT_EQ (run ({ "sweep", file.getFullPathName(), "--rate", juce::String (rate), "--seconds", "1" }, &errors), 0) << errors;

        double readRate = 0.0;
        juce::StringPairArray metadata;
        const auto audio = TestSupport::readWav (file, readRate, &metadata);
        const auto stored = SweepParameters::fromDescription (metadata[sweepMetadataKey()]);
        ASSERT_TRUE (stored.has_value());
        EXPECT_EQ (readRate, rate);
        EXPECT_EQ (audio.getNumSamples(), stored->totalSamples());
    }
}

TEST (Sweep, AFailedWriteSaysTheSystemsReasonAndLeavesNothing)
{
    // A file size limit makes the write fail as a full disk does; root ignores permissions, this it cannot.
    ScopedTempFolder temp;
    const auto file = temp.get().getChildFile ("sweep.wav");
    rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 65536;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    juce::String errors;
    const int status = run ({ "sweep", file.getFullPathName(), "--seconds", "2" }, &errors);
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (status, 1);
    EXPECT_EQ (errors, "halvorn-cab: cannot write '" + file.getFullPathName() + "': File too large\n");
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (Deconvolve, RefusesWhatItCannotUse)
{
    ScopedTempFolder temp;
    const auto sweep = temp.get().getChildFile ("sweep.wav");
    ASSERT_EQ (run ({ "sweep", sweep.getFullPathName(), "--seconds", "1" }), 0);
    const auto plain = temp.get().getChildFile ("plain.wav");
    ASSERT_TRUE (TestSupport::writeWav (plain, TestSupport::noiseBuffer (1, 4800, 3u), 48000.0));
    const auto at44 = temp.get().getChildFile ("at44.wav");
    ASSERT_TRUE (TestSupport::writeWav (at44, TestSupport::noiseBuffer (1, 4410, 3u), 44100.0));
    const auto existing = temp.get().getChildFile ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    const auto out = temp.get().getChildFile ("ir.wav").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        int status;
        const char* says;
    };
    const Case cases[] {
        { { "deconvolve", plain.getFullPathName(), out }, 2, "needs --sweep" },
        { { "deconvolve", "--sweep", sweep.getFullPathName(), plain.getFullPathName() }, 2, "output IR file" },
        { { "deconvolve", "--sweep", sweep.getFullPathName(), plain.getFullPathName(), out, "--max-seconds", "x" }, 2, "--max-seconds" },
        { { "deconvolve", "--sweep", plain.getFullPathName(), plain.getFullPathName(), out }, 1, "not written by halvorn-cab sweep" },
        { { "deconvolve", "--sweep", sweep.getFullPathName(), at44.getFullPathName(), out }, 1, "record at the sweep's rate" },
        { { "deconvolve", "--sweep", sweep.getFullPathName(), "missing.wav", out }, 1, "no such file" },
        { { "deconvolve", "--sweep", sweep.getFullPathName(), plain.getFullPathName(), existing.getFullPathName() }, 1, "already exists" },
        { { "sweep", out, "--rate", "1000" }, 2, "rate" },
        { { "sweep", out, "--level", "3" }, 2, "level" },
        { { "sweep", out, "--bogus" }, 2, "unknown option" },
        { { "scoop" }, 2, "unknown command" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ").toStdString());
        juce::String errors;
        EXPECT_EQ (run (c.arguments, &errors), c.status);
        EXPECT_TRUE (errors.contains (c.says)) << errors;
        EXPECT_TRUE (errors.startsWith ("halvorn-cab: "));
        EXPECT_EQ (errors.indexOf ("\n"), errors.length() - 1) << "one line";
        EXPECT_FALSE (juce::File (out).exists());
    }
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

struct RoundTrip
{
    double sweepSeconds;
    double noiseRms; // white noise added to a recording peaking at -6 dBFS
    double maxErrorDb;
    double maxLevelDb, maxDegrees; // at 40 and 80 Hz alone
};

class DeconvolveRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

// A linear cabinet, convolved with the sweep in double precision by the test's own FFT, comes back
// as it was in the band a guitar cabinet uses, level and phase both: the error is complex, with no
// gain fitted, after the best whole-sample lag. The lowest octaves are where the band limit below
// the sweep's start would show, so 40 and 80 Hz are also checked alone.
TEST_P (DeconvolveRoundTrip, GivesBackAResonantCabinetInLevelAndPhase)
{
    const auto [seconds, noiseRms, maxErrorDb, maxLevelDb, maxDegrees] = GetParam();
    SweepParameters p; // 48 kHz, 20 Hz to 20 kHz
    p.seconds = seconds;
    const auto sweepBuffer = makeSweep (p);
    const auto cabinet = resonantCabinet (p.sampleRate);
    const int latency = (int) (0.003 * p.sampleRate) + 17;
    double gain = 0.0;
    const auto recording = recordingOf (channelOf (sweepBuffer, 0), cabinet, latency, -6.0, noiseRms,
                                        p.totalSamples() + (int) (0.3 * p.sampleRate), gain);

    const auto result = deconvolveSweep (sweepBuffer, p, recording);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    auto recovered = channelOf (result.ir, 0);
    for (auto& v : recovered)
        v /= gain;

    // The IR starts just before the response's onset, the cabinet 2 ms before it: the IR leads.
    const int lead = bestLag (recovered, cabinet, p.sampleRate);
    recovered.insert (recovered.begin(), (size_t) lead, 0.0);
    EXPECT_LT (spectralErrorDb (cabinet, recovered, p.sampleRate, 40.0, 16000.0, 0, false), maxErrorDb);

    for (const double hz : { 40.0, 80.0 })
    {
        const auto ratio = responseAt (recovered, hz, p.sampleRate) / responseAt (cabinet, hz, p.sampleRate);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (ratio)), 0.0, maxLevelDb) << "dB at " << hz << " Hz";
        EXPECT_NEAR (std::arg (ratio) * 180.0 / juce::MathConstants<double>::pi, 0.0, maxDegrees) << "degrees at " << hz << " Hz";
    }
}

// A clean take within -40 dB, 0.1 dB and 1 degree; one with noise at -60 dBFS RMS within -30 dB,
// and 1 dB and 3 degrees at a single frequency; the short sweep leaves the least room before the
// onset (its second harmonic lies closest).
INSTANTIATE_TEST_SUITE_P (Takes, DeconvolveRoundTrip,
                          ::testing::Values (RoundTrip { 10.0, 0.0, -40.0, 0.1, 1.0 }, RoundTrip { 10.0, 0.001, -30.0, 1.0, 3.0 },
                                             RoundTrip { 2.0, 0.0, -40.0, 0.1, 1.0 }));

// A take that cannot give a trustworthy IR is refused, each of its problems named, unless --force
// writes it with each problem as a warning; a good take passes without a word.
TEST (Deconvolve, RefusesABadTakeUnlessForced)
{
    ScopedTempFolder temp;
    const auto sweepFile = temp.get().getChildFile ("sweep.wav");
    ASSERT_EQ (run ({ "sweep", sweepFile.getFullPathName(), "--seconds", "4" }), 0);
    double rate = 0.0;
    juce::StringPairArray metadata;
    const auto sweepAudio = TestSupport::readWav (sweepFile, rate, &metadata);
    const auto p = SweepParameters::fromDescription (metadata[sweepMetadataKey()]);
    ASSERT_TRUE (p.has_value());
    const auto sweep = channelOf (sweepAudio, 0);
    const auto cabinet = resonantCabinet (rate);
    const int latency = (int) (0.003 * rate);
    const int sweepEnd = latency + p->leadInSamples() + p->sweepSamples();

    const char* const shortTake = "shorter than the sweep";
    const char* const noEnd = "the sweep's end";
    const char* const clipped = "the input clipped";
    const char* const quiet = "too quiet";
    struct Case
    {
        const char* what;
        double peakDb;
        int length;
        int signalUntil; // the playback stops here
        std::vector<const char*> says;
    };
    const int full = p->totalSamples() + (int) (0.3 * rate);
    const Case cases[] {
        { "a good take", -6.0, full, full, {} },
        { "stopped 3 s before the sweep's end", -6.0, sweepEnd - (int) (3.0 * rate), full, { shortTake, noEnd } },
        { "the playback stopped a second early", -6.0, full, sweepEnd - (int) rate, { noEnd } },
        { "clipped 6 dB over full scale", 6.0, full, full, { clipped } },
        { "peaking at -60 dBFS", -60.0, full, full, { quiet } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        double gain = 0.0;
        const auto take = recordingOf (sweep, cabinet, latency, c.peakDb, 3.0e-5, c.length, gain, c.signalUntil); // noise at -90 dBFS
        const auto takeFile = temp.get().getChildFile ("take.wav");
        ASSERT_TRUE (TestSupport::writeWav (takeFile, take, rate));

        for (const bool force : { false, true })
        {
            SCOPED_TRACE (force ? "forced" : "not forced");
            const auto ir = temp.get().getChildFile (juce::String ("ir-") + (force ? "forced-" : "") + juce::String (&c - cases) + ".wav");
            juce::StringArray arguments { "deconvolve", "--sweep", sweepFile.getFullPathName(), takeFile.getFullPathName(), ir.getFullPathName() };
            if (force)
                arguments.add ("--force");
            juce::String errors;
            const int status = run (arguments, &errors);
            const bool refused = ! c.says.empty() && ! force;
            EXPECT_EQ (status, refused ? 1 : 0) << errors;
            EXPECT_EQ (ir.existsAsFile(), ! refused);
            for (const auto* reason : { shortTake, noEnd, clipped, quiet })
            {
                const bool expected = std::find (c.says.begin(), c.says.end(), reason) != c.says.end();
                EXPECT_EQ (errors.contains (reason), expected) << reason << " in:\n"
                                                               << errors;
            }
            // One line for each problem: a warning when forced; otherwise the last says nothing was written.
            const auto lines = juce::StringArray::fromLines (errors.trimEnd());
            EXPECT_EQ (errors.isEmpty() ? 0 : lines.size(), (int) c.says.size()) << errors;
            for (const auto& line : lines)
                EXPECT_TRUE (line.startsWith (force ? "halvorn-cab: warning: " : "halvorn-cab: ")) << line;
            if (refused)
            {
                EXPECT_TRUE (lines[lines.size() - 1].endsWith ("nothing was written (--force writes it anyway)")) << errors;
            }
        }
    }
}

TEST (Deconvolve, CallsASilentTakeSilentNotTooQuiet)
{
    SweepParameters p;
    p.seconds = 1.0;
    const auto sweep = makeSweep (p);
    juce::AudioBuffer<float> silence (1, p.totalSamples());
    silence.clear();

    const auto problems = problemsWithTake (silence, p, sweep, std::nullopt);
    ASSERT_EQ (problems.size(), 1) << problems.joinIntoString ("\n");
    EXPECT_EQ (problems[0], "the recording is silent: nothing reached the input; check the microphone, its cable and the input channel");
}
