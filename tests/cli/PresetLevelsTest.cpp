#include "FirstChannelSpectrum.h"
#include "RendererFixture.h"

#include "processor/FactoryPresets.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <map>
#include <regex>
#include <vector>

using namespace RendererTesting;

namespace
{
    double rmsDb (const juce::AudioBuffer<float>& buffer)
    {
        double sum = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                sum += (double) buffer.getSample (c, n) * buffer.getSample (c, n);
        return 10.0 * std::log10 (sum / (double) (buffer.getNumChannels() * buffer.getNumSamples()) + 1.0e-30);
    }
} // namespace

// Stepping through the presets must not jump in loudness, nor trip the output
// guard: each, on the shipped library with the demo riff (which peaks at
// -6 dBFS, like an amplifier into an interface), plays within 3 dB of the
// opening sound by RMS and mutes no block.
TEST_F (RendererFixture, EveryPresetPlaysTheDemoRiffWithin3DbOfTheOpeningSound)
{
    const auto riff = work.getChildFile ("riff.wav");
    const std::string riffCommand = shellQuoted (HALVORN_RIFF_EXE) + " " + shellQuoted (riff.getFullPathName()) + " >/dev/null";
    ASSERT_EQ (std::system (riffCommand.c_str()), 0);

    std::optional<double> opening;
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto output = work.getChildFile (juce::String (preset.name) + ".wav");
        // No --ir-root: the renderer finds the library built beside it.
        const auto r = run ({ "--preset", preset.name, riff.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_EQ (countOf (r.out, "IR could not be loaded"), 0) << r.out;
        EXPECT_TRUE (std::regex_search (r.out, std::regex ("rendered [0-9]+ blocks, 0 muted by the output guard"))) << r.out;

        const double level = rmsDb (readWav (output));
        if (! opening.has_value())
            opening = level;
        EXPECT_NEAR (level, *opening, 3.0);
    }
}

namespace
{
    // What a preset's name promises, measured on the IR sum the renderer
    // exports for it (first channel): the centroid weighted by the magnitude
    // over 20 Hz - 20 kHz and band levels relative to the 1 kHz third octave.
    struct PresetCharacter
    {
        double centroidHz, lowDb, boxDb, biteDb;  // 100 Hz third octave, 315-500 Hz, 3-5 kHz
    };

    PresetCharacter characterOf (const juce::AudioBuffer<float>& ir, double rate)
    {
        int order = 16;
        while ((1 << order) < 2 * ir.getNumSamples())
            ++order;
        const int size = 1 << order;
        std::vector<float> data ((size_t) (2 * size), 0.0f);
        for (int n = 0; n < ir.getNumSamples(); ++n)
            data[(size_t) n] = ir.getSample (0, n);
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);

        const double binWidth = rate / size;
        auto meanPowerDb = [&] (double low, double high)
        {
            double sum = 0.0;
            int bins = 0;
            for (int k = (int) std::ceil (low / binWidth); k <= (int) std::floor (high / binWidth); ++k, ++bins)
                sum += (double) data[(size_t) k] * data[(size_t) k];
            return 10.0 * std::log10 (sum / std::max (bins, 1) + 1.0e-30);
        };
        auto thirdOctaveDb = [&] (double centre)
        { return meanPowerDb (centre * 0.8908987, centre * 1.1224620); };

        double weighted = 0.0, total = 0.0;
        for (int k = (int) std::ceil (20.0 / binWidth); k <= (int) std::floor (20000.0 / binWidth); ++k)
        {
            weighted += k * binWidth * data[(size_t) k];
            total += data[(size_t) k];
        }
        const double reference = thirdOctaveDb (1000.0);
        return { weighted / total, thirdOctaveDb (100.0) - reference, meanPowerDb (315.0, 500.0) - reference,
                 meanPowerDb (3000.0, 5000.0) - reference };
    }
} // namespace

class PresetCharacterTest : public RendererFixture
{
protected:
    // The character of the IR sum the renderer exports for a factory preset,
    // from the library built beside it.
    PresetCharacter exportedCharacter (const char* name)
    {
        const auto file = work.getChildFile (juce::String (name) + "-ir.wav");
        const auto r = run ({ "--preset", name, "--export-ir", file.getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.err;
        double rate = 0.0;
        const auto ir = readWav (file, &rate);
        EXPECT_GT (ir.getNumSamples(), 0);
        return ir.getNumSamples() > 0 ? characterOf (ir, rate) : PresetCharacter {};
    }

    // The spectrum of the IR sum the renderer exports for a factory preset,
    // first channel, with one chain soloed (or none); sets the bin width.
    std::vector<std::complex<double>> exportedSpectrum (const char* name, const char* solo, double& binWidth)
    {
        const auto file = work.getChildFile (juce::String (name) + "-" + solo + "-ir.wav");
        std::vector<juce::String> arguments { "--preset", name, "--export-ir", file.getFullPathName() };
        if (*solo != 0)
            arguments.insert (arguments.end(), { "--set", juce::String (solo) + "=1" });
        const auto r = run (arguments);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        double rate = 0.0;
        const auto ir = readWav (file, &rate);
        constexpr int order = 17;
        binWidth = rate / (double) (1 << order);
        return TestSupport::firstChannelSpectrum (ir, order);
    }
};

// Each preset sounds like its name by the numbers its description implies,
// against nine real close-miked cabinets (on axis their 3-5 kHz band stands
// +6.7 to +18.9 dB over 1 kHz, off axis -0.4 to +14.9; their centroids lie at
// 3405-6668 Hz; their 315-500 Hz at -2.6 to +3.8 dB). README's preset table
// shows these figures; the table below holds them (centroid within 3 %, bands
// within 1 dB).
TEST_F (PresetCharacterTest, EveryPresetSoundsLikeItsName)
{
    struct Expected
    {
        const char* name;
        PresetCharacter character;
    };
    const std::vector<Expected> table {
        { "studio-blend", { 4288, 4.1, 1.5, 4.7 } },
        { "tight-57-edge", { 3382, 3.4, 1.2, 3.6 } },
        { "bright-57-cap", { 4253, 4.3, 1.7, 12.4 } },
        { "dark-57-cone", { 3078, 3.6, 0.7, 1.1 } },
        { "rock-57-421", { 3878, 4.7, 1.5, 3.9 } },
        { "smooth-7b-87", { 3526, 6.5, 1.5, 3.3 } },
        { "modern-414", { 4923, 8.3, 3.3, 10.0 } },
        { "open-87", { 4161, 7.2, 1.5, 4.5 } },
        { "big-live-room", { 3198, 3.2, 1.3, 1.3 } },
        { "screamer-lead", { 3580, -2.3, 0.3, 0.0 } },
        { "metal-rhythm", { 3892, 5.9, 1.7, 7.9 } },
        { "eco-blend", { 4288, 4.1, 1.5, 4.7 } }
    };

    std::map<std::string, PresetCharacter> measured;
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto file = work.getChildFile (juce::String (preset.name) + "-ir.wav");
        measured[preset.name] = exportedCharacter (preset.name);
        const auto& m = measured[preset.name];
        // The row as the table below holds it, to copy when the library changes.
        std::printf ("        { \"%s\", { %.0f, %.1f, %.1f, %.1f } },\n", preset.name, m.centroidHz, m.lowDb, m.boxDb, m.biteDb);

        // No preset is muddy: real cabinets stand -2.6 to +3.8 dB at 315-500 Hz.
        EXPECT_LE (m.boxDb, 8.0);
    }

    // The opening sound sits in the real cabinets' range of centroids (its
    // bite: the test after this one).
    EXPECT_GE (measured["studio-blend"].centroidHz, 3405.0);
    EXPECT_LE (measured["studio-blend"].centroidHz, 6668.0);
    // "Dark" is darker than "tight" by 8 % of centroid at least; "bright" is
    // the brightest of the single-SM57 presets.
    EXPECT_LE (measured["dark-57-cone"].centroidHz, 0.92 * measured["tight-57-edge"].centroidHz);
    EXPECT_GT (measured["bright-57-cap"].centroidHz, measured["tight-57-edge"].centroidHz);
    EXPECT_GT (measured["bright-57-cap"].centroidHz, measured["dark-57-cone"].centroidHz);

    EXPECT_EQ (table.size(), FactoryPresets::all().size());
    for (const auto& [name, expected] : table)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (measured.count (name), 1u);
        const auto& m = measured[name];
        EXPECT_NEAR (m.centroidHz, expected.centroidHz, 0.03 * expected.centroidHz);
        EXPECT_NEAR (m.lowDb, expected.lowDb, 1.0);
        EXPECT_NEAR (m.boxDb, expected.boxDb, 1.0);
        EXPECT_NEAR (m.biteDb, expected.biteDb, 1.0);
    }
}

// Real cabinets miked on axis stand +6.7 to +18.9 dB at 3-5 kHz over 1 kHz
// (median +10.4), off axis -0.4 to +14.9; the opening sound (the processor's
// default state: the SM57 at the edge at presence 2, the U87 on the near
// cone, the live room) stood -2.8 dB while its two microphones' break-up
// bands arrived 0.08 ms apart and added out of phase. It must bite as a real
// cabinet does, at least +4 dB, with its centroid in the real range.
TEST_F (PresetCharacterTest, TheOpeningSoundBitesLikeARealCabinet)
{
    const auto opening = exportedCharacter ("studio-blend");
    EXPECT_GE (opening.biteDb, 4.0);
    EXPECT_GE (opening.centroidHz, 3405.0);
    EXPECT_LE (opening.centroidHz, 6668.0);
}

// A blend of two close microphones has no comb null in the upper midrange:
// real cabinets rise from 1 kHz to 1.6-2 kHz, and the two-dynamic pairings
// (SM57 at the edge, MD421 at the cap) dipped 4-7 dB there while the cap's
// sound arrived 0.25 ms before the edge's. Each blend's 1.6-2 kHz stands
// within 1.5 dB of what its two microphones give added in phase (the IR sum
// of each alone, exported by soloing it), and no lower than 2 dB under 1 kHz.
TEST_F (PresetCharacterTest, BlendsOfTwoCloseMicrophonesHaveNoUpperMidrangeComb)
{
    for (const char* name : { "studio-blend", "rock-57-421", "screamer-lead", "metal-rhythm" })
    {
        SCOPED_TRACE (name);
        double binWidth = 0.0;
        const auto sum = exportedSpectrum (name, "", binWidth);
        const auto first = exportedSpectrum (name, "solo1_is_selected", binWidth);
        const auto second = exportedSpectrum (name, "solo2_is_selected", binWidth);
        ASSERT_EQ (sum.size(), first.size());
        ASSERT_EQ (sum.size(), second.size());

        ASSERT_GT (binWidth, 0.0);
        // Mean power over a band, of the sum and of the two added in phase
        // (magnitudes added bin by bin).
        auto bandDb = [&] (double low, double high, bool inPhase)
        {
            double total = 0.0;
            int bins = 0;
            for (int k = (int) std::ceil (low / binWidth); k <= (int) std::floor (high / binWidth); ++k, ++bins)
            {
                const double m = inPhase ? std::abs (first[(size_t) k]) + std::abs (second[(size_t) k]) : std::abs (sum[(size_t) k]);
                total += m * m;
            }
            return 10.0 * std::log10 (total / std::max (bins, 1) + 1.0e-30);
        };
        const double upperMids = bandDb (1600.0 * 0.8908987, 2000.0 * 1.1224620, false);
        EXPECT_GE (upperMids, bandDb (1600.0 * 0.8908987, 2000.0 * 1.1224620, true) - 1.5);
        EXPECT_GE (upperMids, bandDb (1000.0 * 0.8908987, 1000.0 * 1.1224620, false) - 2.0);
    }
}
