#include "RiffSynthesiser.h"

#include "tools/IrSpectrum.h"

#include <gtest/gtest.h>

using namespace halvorn::tools;

TEST (RiffSynthesiser, IsMonoOfTheAskedLengthAndPeaksBelowFullScale)
{
    const auto riff = synthesiseRiff (48000.0, 7.0);
    EXPECT_EQ (riff.getNumChannels(), 1);
    EXPECT_EQ (riff.getNumSamples(), 7 * 48000);
    EXPECT_NEAR (riff.getMagnitude (0, 0, riff.getNumSamples()), 0.501f, 0.001f) << "-6 dBFS";
}

TEST (RiffSynthesiser, IsTheSameEveryTime)
{
    const auto a = synthesiseRiff (44100.0, 2.0);
    const auto b = synthesiseRiff (44100.0, 2.0);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (RiffSynthesiser, SoundsLikeADistortedLowGuitarWithoutACabinet)
{
    const auto riff = synthesiseRiff (48000.0, 7.0);
    const IrSpectrum s (riff, 0, 48000.0);

    // Low E and A power chords: their fundamentals (82-220 Hz) are present...
    EXPECT_GT (s.bandShareDb (70.0, 250.0), -20.0);
    // ...and clipping fills the upper mids and highs that no cabinet has taken away yet.
    EXPECT_GT (s.bandShareDb (3000.0, 8000.0), -25.0);
    EXPECT_GT (s.bandLevelDb (7000.0, 10000.0), s.bandLevelDb (1000.0, 4000.0) - 30.0);

    // Notes keep coming all the way: no silent second in the middle.
    for (int second = 0; second < 6; ++second)
        EXPECT_GT (riff.getRMSLevel (0, second * 48000, 48000), 0.05f) << "second " << second;
}
