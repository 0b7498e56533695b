#include "RendererFixture.h"

#include "processor/FactoryPresets.h"

#include <regex>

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
