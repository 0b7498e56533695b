/*
 * Runs the import commands in process on synthetic click IRs and checks the exit status, the text
 * on stderr and whether the library changed. The cases table feeds the first test, which imports
 * one file per row; the pack test mixes a usable file with a bad one. Both compare a library
 * snapshot taken before the command with one taken after it. The remaining test calls
 * checkIrSamples directly, without files or a library.
 */
#include "tools/CabTestLibrary.h"
#include "tools/ScopedTempFolder.h"

#include "CabCommand.h"
#include "IrSampleCheck.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace halvorn::cab;

namespace
{
struct Outcome
{
    int status;
    juce::String output, errors;
};

Outcome run (const juce::StringArray& arguments)
{
    juce::MemoryOutputStream out, err;
    const int status = runCabCommand (arguments, juce::File(), out, err);
    return { status, out.toString(), err.toString() };
}

/** A decaying click in every channel, with `first` times its level in the first. */
juce::AudioBuffer<float> click (int channels, float first)
{
    juce::AudioBuffer<float> b (channels, 480);
    // The constructor leaves the samples uninitialised and the loop writes only frames 10 to 17,
    // so the rest must be zeroed here.
    b.clear();
    // Each channel's magnitudes sum to (1 - 0.6^8) / 0.4, about 2.46 times its starting level.
    // Later channels start at 0.5 whatever `first` is, so a zero `first` leaves the second channel
    // sounding.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 8; ++i)
            b.setSample (ch, 10 + i, (ch == 0 ? first : 0.5f) * std::pow (0.6f, (float) i));
    return b;
}

juce::AudioBuffer<float> withSample (juce::AudioBuffer<float> b, int channel, int frame, float value)
{
    b.setSample (channel, frame, value);
    return b;
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

struct Case
{
    const char* label;
    juce::AudioBuffer<float> ir;
    int status;
    // An empty string means that stderr must be empty.
    const char* says; // on stderr
    bool written;
};

// Messages count channels from 1 but frames from 0: a bad sample set at channel index 1, frame 3
// is reported as "channel 2, frame 3".
std::vector<Case> cases()
{
    // The click's first-channel magnitudes sum to about 1.2 times `first`.
    return {
        { "nan", withSample (click (1, 0.5f), 0, 30, notANumber), 1, "not a number or is infinite (channel 1, frame 30)", false },
        { "inf_in_the_second_channel", withSample (click (2, 0.5f), 1, 3, -infinite), 1, "(channel 2, frame 3)", false },
        { "first_channel_all_zero", click (2, 0.0f), 1, "first channel is all zero", false },
        { "minus_120_dBFS", click (1, 1.0e-6f), 0, "warning: ", true },
        { "quiet_but_above_the_fallback", click (1, 0.01f), 0, "", true },
    };
}
} // namespace

TEST (CabIrSampleCheck, ImportRefusesWhatWouldSilenceAndWarnsOfWhatPlaysFarTooQuiet)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.label);
        // Made anew for each row, so an accepted import cannot alter the library the next row
        // starts from.
        ScopedTempFolder temp;
        const auto library = CabTestLibrary::make (temp.get());
        const auto source = temp.get().getChildFile (juce::String (c.label) + ".wav");
        // Integer samples have no NaN or infinity, so the file must hold floats for those rows to
        // test anything.
        ASSERT_TRUE (TestSupport::writeWav (source, c.ir, 48000.0, 32));
        const auto before = CabTestLibrary::snapshot (library);

        const auto outcome = run ({ "import", source.getFullPathName(), "--library", library.getFullPathName(), "--mic", "1",
                                    "--model", "SM57", "--position", "cap", "--presence", "2" });
        EXPECT_EQ (outcome.status, c.status) << outcome.errors;
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
        // Every string contains the empty one, so the check above proves nothing for a row without
        // a message.
        if (juce::String (c.says).isEmpty())
        {
            EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors;
        }
        if (c.status != 0)
        {
            EXPECT_TRUE (outcome.errors.contains (source.getFullPathName())) << "names the file: " << outcome.errors;
            EXPECT_TRUE (outcome.errors.contains ("nothing was written")) << outcome.errors;
        }
        // Equal snapshots are required exactly when the row expects no write, so an accepted
        // import must also visibly change the library.
        EXPECT_EQ (CabTestLibrary::snapshot (library) == before, ! c.written);
    }
}

TEST (CabIrSampleCheck, TheQuietWarningSaysHowFarUnderTheOthersItPlays)
{
    // Scaled by 0.01 instead of to a sum of 1: 20 log10 (0.01 x sum) dB against the others.
    const auto ir = click (1, 1.0e-4f);
    float sum = 0.0f;
    for (int i = 0; i < ir.getNumSamples(); ++i)
        sum += std::abs (ir.getSample (0, i));
    const auto verdict = checkIrSamples (ir);
    EXPECT_TRUE (verdict.refusal.isEmpty());
    // gainToDecibels stops at -100 dB by default: 0.01 x 2.46e-4 is near -112 dB, so the figure
    // expected here is 100.
    const auto expectedDb = juce::String (-juce::Decibels::gainToDecibels (0.01f * sum), 0);
    EXPECT_TRUE (verdict.warning.contains ("about " + expectedDb + " dB under the other IRs")) << verdict.warning;
}

TEST (CabIrSampleCheck, ImportPackRefusesTheWholePackForOneSilencingFile)
{
    ScopedTempFolder temp;
    const auto library = CabTestLibrary::make (temp.get());
    ASSERT_TRUE (TestSupport::writeWav (temp.get().getChildFile ("good.wav"), click (1, 0.5f), 48000.0, 32));
    ASSERT_TRUE (TestSupport::writeWav (temp.get().getChildFile ("bad.wav"), withSample (click (1, 0.5f), 0, 5, notANumber), 48000.0, 32));
    const auto map = temp.get().getChildFile ("pack.csv");
    ASSERT_TRUE (map.replaceWithText ("file,mic,model,position,distance,presence,ts,room\n"
                                      "good.wav,1,SM57,cap,,2,,\n"
                                      "bad.wav,2,C414,edge,,3,,\n"));
    const auto before = CabTestLibrary::snapshot (library);

    const auto outcome = run ({ "import-pack", map.getFullPathName(), "--library", library.getFullPathName() });
    EXPECT_EQ (outcome.status, 1) << outcome.errors;
    EXPECT_TRUE (outcome.errors.contains ("pack.csv line 3: bad.wav: it holds a sample that is not a number")) << outcome.errors;
    EXPECT_TRUE (CabTestLibrary::snapshot (library) == before);
}
