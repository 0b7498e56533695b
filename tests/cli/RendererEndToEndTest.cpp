#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

using namespace ProcessorTestSupport;

namespace
{
    constexpr double rate = 48000.0;

    struct RunResult
    {
        int exitCode;
        std::string out, err;
    };

    std::string shellQuoted (const juce::String& word)
    {
        return "'" + word.replace ("'", "'\\''").toStdString() + "'";
    }

    std::string readText (const juce::File& f)
    {
        return f.loadFileAsString().toStdString();
    }

    std::string readBytes (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return std::string ((const char*) block.getData(), block.getSize());
    }

    juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (b.getArrayOfWritePointers(), b.getNumChannels(), 0, b.getNumSamples());
        return b;
    }

    /** A folder with an IR library and room for inputs and outputs, removed afterwards. */
    class RendererFixture : public ::testing::Test
    {
    protected:
        RendererFixture()
            : work (TestSupport::createUniqueTempFolder ("halvorn-render-test")),
              mic1 (decayingIR (1, 37, 101)), mic2 (decayingIR (1, 53, 202)), room (decayingIR (2, 61, 303))
        {
            library.write (mic1DefaultFile, mic1);
            library.write (mic2DefaultFile, mic2);
            library.write (roomDefaultFile, room);
        }

        ~RendererFixture() override { work.deleteRecursively(); }

        RunResult run (const std::vector<juce::String>& args) const
        {
            std::string command = shellQuoted (HALVORN_RENDER_EXE);
            for (const auto& a : args)
                command += " " + shellQuoted (a);
            const auto outFile = work.getChildFile ("run.stdout"), errFile = work.getChildFile ("run.stderr");
            command += " >" + shellQuoted (outFile.getFullPathName()) + " 2>" + shellQuoted (errFile.getFullPathName());

            const auto status = std::system (command.c_str());
            RunResult r { WIFEXITED (status) ? WEXITSTATUS (status) : -1, readText (outFile), readText (errFile) };
            outFile.deleteFile();
            errFile.deleteFile();
            return r;
        }

        juce::File writeInput (const char* name, int channels, int length, unsigned int seed, float amplitude) const
        {
            const auto file = work.getChildFile (name);
            TestSupport::writeWav (file, TestSupport::noiseBuffer (channels, length, seed, amplitude), rate, 32);
            return file;
        }

        /** The expected render in double precision: the IR sum built from the
            normalised IRs and the gains, times 6, convolved directly. */
        std::vector<std::vector<double>> reference (const juce::AudioBuffer<float>& input, int nIn,
                                                   float balance, float roomBalance) const
        {
            const auto normalised = [] (const juce::AudioBuffer<float>& ir)
            {
                double s = 0.0;
                for (int n = 0; n < ir.getNumSamples(); ++n)
                    s += std::abs ((double) ir.getSample (0, n));
                std::vector<std::vector<double>> chans;
                for (int ch = 0; ch < ir.getNumChannels(); ++ch)
                {
                    chans.emplace_back();
                    for (int n = 0; n < ir.getNumSamples(); ++n)
                        chans.back().push_back ((double) ir.getSample (ch, n) / s);
                }
                return chans;
            };

            const double g1 = std::abs ((balance - 1.0) * 0.5) * (1.0 - roomBalance);
            const double g2 = std::abs ((balance + 1.0) * 0.5) * (1.0 - roomBalance);
            const double gr = roomBalance;
            const auto m1 = normalised (mic1), m2 = normalised (mic2), rm = normalised (room);

            // A mono IR reaches IR-sum channel 1 only when the input is mono.
            std::vector<std::vector<float>> irSum (2, std::vector<float> (61, 0.0f));
            std::vector<std::vector<double>> irSumD (2, std::vector<double> (61, 0.0));
            for (int c = 0; c < 2; ++c)
            {
                for (size_t n = 0; n < 61; ++n)
                {
                    double v = rm[(size_t) c][n] * gr;
                    if (c == 0 || nIn == 1)
                    {
                        if (n < m1[0].size()) v += m1[0][n] * g1;
                        if (n < m2[0].size()) v += m2[0][n] * g2;
                    }
                    irSumD[(size_t) c][n] = 6.0 * v;
                }
            }

            const int length = input.getNumSamples();
            const auto conv = [&] (int inCh, int irCh)
            {
                std::vector<double> y ((size_t) length, 0.0);
                for (int n = 0; n < length; ++n)
                    for (int k = 0; k < 61 && k <= n; ++k)
                        y[(size_t) n] += (double) input.getSample (inCh, n - k) * irSumD[(size_t) irCh][(size_t) k];
                return y;
            };

            std::vector<std::vector<double>> out (2, std::vector<double> ((size_t) length, 0.0));
            for (int c = 0; c < 2; ++c)
            {
                if (nIn == 1)
                {
                    out[(size_t) c] = conv (0, c);
                }
                else
                {
                    // Same side through IR channel 0, cross path through IR channel 1.
                    const auto same = conv (c, 0), cross = conv (1 - c, 1);
                    for (int n = 0; n < length; ++n)
                        out[(size_t) c][(size_t) n] = same[(size_t) n] + cross[(size_t) n];
                }
            }
            return out;
        }

        static void expectMatches (const juce::AudioBuffer<float>& actual, const std::vector<std::vector<double>>& expected)
        {
            // Single-precision FFT convolution of a few thousand samples (peaks near
            // 0.5) against a double-precision direct sum: below 1e-6 in practice.
            constexpr double tolerance = 5e-6;
            ASSERT_EQ (actual.getNumChannels(), 2);
            ASSERT_EQ ((size_t) actual.getNumSamples(), expected[0].size());
            double worst = 0.0;
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < actual.getNumSamples(); ++n)
                    worst = std::max (worst, std::abs ((double) actual.getSample (c, n) - expected[(size_t) c][(size_t) n]));
            EXPECT_LE (worst, tolerance);
        }

        juce::File work;
        TestIrLibrary library;
        juce::AudioBuffer<float> mic1, mic2, room;
    };

    std::string lastLine (const std::string& text)
    {
        auto trimmed = text;
        while (! trimmed.empty() && trimmed.back() == '\n')
            trimmed.pop_back();
        return trimmed.substr (trimmed.rfind ('\n') + 1);
    }
}

//==============================================================================
struct RenderCase
{
    const char* label;
    int fileChannels;
    int channelsOption; // 0: leave it to the file
    int block;
    int length;
    float balance, roomBalance;
};

class RendererRender : public RendererFixture, public ::testing::WithParamInterface<RenderCase> {};

TEST_P (RendererRender, MatchesADirectConvolutionWithTheIRSum)
{
    const auto& c = GetParam();
    const auto input = writeInput ("in.wav", c.fileChannels, c.length, 7, 0.1f);
    const auto output = work.getChildFile ("out.wav");

    std::vector<juce::String> args { "--ir-root", library.getRoot().getFullPathName(), "--block", juce::String (c.block) };
    if (c.channelsOption != 0)
        args.insert (args.end(), { "--channels", juce::String (c.channelsOption) });
    if (c.balance != 0.0f)
        args.insert (args.end(), { "--set", "balance=" + juce::String (c.balance) });
    if (c.roomBalance != 0.3f)
        args.insert (args.end(), { "--set", "room_balance=" + juce::String (c.roomBalance) });
    args.insert (args.end(), { input.getFullPathName(), output.getFullPathName() });

    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.err, "") << "no progress bar when stderr is not a terminal";
    EXPECT_EQ (countOf (r.out, "IR could not be loaded"), 0) << r.out;

    double outputRate = 0.0;
    const auto rendered = readWav (output, &outputRate);
    EXPECT_EQ (outputRate, rate);

    const auto source = readWav (input);
    const int nIn = c.channelsOption != 0 ? c.channelsOption : c.fileChannels;
    expectMatches (rendered, reference (source, nIn, c.balance, c.roomBalance));

    const int blocks = (c.length + c.block - 1) / c.block;
    const auto peakDb = juce::Decibels::gainToDecibels (rendered.getMagnitude (0, rendered.getNumSamples()));
    EXPECT_EQ (lastLine (r.out), "rendered " + std::to_string (blocks) + " blocks, 0 muted by the output guard, output peak "
                                     + juce::String (peakDb, 2).toStdString() + " dBFS");
}

INSTANTIATE_TEST_SUITE_P (Cases, RendererRender, ::testing::Values (
    RenderCase { "mono_default_block", 1, 0, 512, 3000, 0.0f, 0.3f },
    RenderCase { "stereo_odd_block_one_sample_tail", 2, 0, 100, 3001, 0.0f, 0.3f },
    RenderCase { "mono_small_block_with_settings", 1, 0, 64, 2000, -0.5f, 0.6f },
    RenderCase { "first_two_of_three_channels", 3, 2, 256, 1500, 1.0f, 0.3f },
    RenderCase { "first_of_two_channels", 2, 1, 1, 300, 0.0f, 0.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST_F (RendererFixture, WritesAStateThatALaterRenderRestores)
{
    const auto state = work.getChildFile ("settings.state");
    const auto written = run ({ "--set", "balance=-0.5", "--set", "room_balance=0.6", "--write-state", state.getFullPathName() });
    ASSERT_EQ (written.exitCode, 0) << written.err;
    EXPECT_EQ (written.out, "") << "nothing is prepared or rendered";

    const auto bytes = readBytes (state);
    ASSERT_GT (bytes.size(), 9u);
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    EXPECT_NE (bytes.find ("<balance>-0.5</balance><room_balance>0.6</room_balance>"), std::string::npos);

    const auto input = writeInput ("in.wav", 1, 2500, 9, 0.1f);
    const auto output = work.getChildFile ("out.wav");
    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), "--state", state.getFullPathName(),
                          input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    expectMatches (readWav (output), reference (readWav (input), 1, -0.5f, 0.6f));
}

TEST_F (RendererFixture, CountsTheBlocksTheOutputGuardMuted)
{
    const auto input = writeInput ("loud.wav", 1, 256 * 12, 3, 0.9f);
    const auto output = work.getChildFile ("out.wav");
    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), "--block", "256",
                          input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto rendered = readWav (output);
    int silentBlocks = 0;
    for (int start = 0; start < rendered.getNumSamples(); start += 256)
        if (rendered.getMagnitude (start, 256) == 0.0f)
            ++silentBlocks;

    ASSERT_GT (silentBlocks, 0) << "the fixture must clip";
    EXPECT_NE (r.out.find ("rendered 12 blocks, " + std::to_string (silentBlocks) + " muted by the output guard"),
               std::string::npos) << lastLine (r.out);
    EXPECT_LE (rendered.getMagnitude (0, rendered.getNumSamples()), 1.0f);
}

TEST_F (RendererFixture, ListsTheParameters)
{
    const auto r = run ({ "--list-params" });
    ASSERT_EQ (r.exitCode, 0) << r.err;

    juce::StringArray lines;
    lines.addLines (r.out);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 41);
    EXPECT_EQ (lines[0], "0\tmic1_is_activated\t1");
    EXPECT_EQ (lines[32], "32\troom_balance\t0.3");
    EXPECT_EQ (lines[40], "40\thas_clipped\t0");
}

TEST_F (RendererFixture, MissingIRFilesAreNotAnError)
{
    const auto emptyRoot = work.getChildFile ("empty-root");
    emptyRoot.createDirectory();
    const auto input = writeInput ("in.wav", 1, 1000, 5, 0.1f);
    const auto output = work.getChildFile ("out.wav");

    const auto r = run ({ "--ir-root", emptyRoot.getFullPathName(), input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (countOf (r.out, "IR could not be loaded: "), 3);
    EXPECT_EQ (readWav (output).getMagnitude (0, 1000), 0.0f);
}

//==============================================================================
struct ErrorCase
{
    const char* label;
    std::vector<const char*> args; // {in} {in3} {text} {out} {bad} {lib} {dir} are filled in
    const char* expectedText;
};

class RendererError : public RendererFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P (RendererError, FailsWithOneLineAndLeavesTheOutputAlone)
{
    const auto& c = GetParam();
    const auto outDir = work.getChildFile ("out");
    outDir.createDirectory();
    const auto output = outDir.getChildFile ("out.wav");
    output.replaceWithText ("earlier render");

    const auto text = work.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio");
    const auto bad = work.getChildFile ("bad.state");
    bad.replaceWithText ("VC2! but not really a state");

    const std::map<juce::String, juce::String> fill {
        { "{in}", writeInput ("in.wav", 1, 500, 1, 0.1f).getFullPathName() },
        { "{in3}", writeInput ("in3.wav", 3, 500, 1, 0.1f).getFullPathName() },
        { "{text}", text.getFullPathName() },
        { "{out}", output.getFullPathName() },
        { "{bad}", bad.getFullPathName() },
        { "{lib}", library.getRoot().getFullPathName() },
        { "{dir}", work.getFullPathName() },
    };

    std::vector<juce::String> args;
    for (auto* a : c.args)
    {
        juce::String word (a);
        for (const auto& [key, value] : fill)
            word = word.replace (key, value);
        args.push_back (word);
    }

    const auto r = run (args);
    EXPECT_NE (r.exitCode, 0);
    EXPECT_EQ (countOf (r.err, "\n"), 1) << r.err;
    EXPECT_NE (r.err.find (c.expectedText), std::string::npos) << r.err;
    EXPECT_EQ (output.loadFileAsString(), "earlier render");
    EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P (Cases, RendererError, ::testing::Values (
    ErrorCase { "missing_input", { "--ir-root", "{lib}", "{dir}/nothing.wav", "{out}" }, "input file not found" },
    ErrorCase { "input_not_wav", { "--ir-root", "{lib}", "{text}", "{out}" }, "not a readable WAV file" },
    ErrorCase { "unknown_parameter", { "--set", "volume=2", "{in}", "{out}" }, "unknown parameter name" },
    ErrorCase { "non_numeric_value", { "--set", "balance=half", "{in}", "{out}" }, "not a number" },
    ErrorCase { "block_out_of_range", { "--block", "70000", "{in}", "{out}" }, "block size" },
    ErrorCase { "channels_out_of_range", { "--channels", "4", "{in}", "{out}" }, "channel count" },
    ErrorCase { "invalid_state", { "--ir-root", "{lib}", "--state", "{bad}", "{in}", "{out}" }, "not a valid state file" },
    ErrorCase { "missing_state", { "--ir-root", "{lib}", "--state", "{dir}/none.state", "{in}", "{out}" }, "cannot read state file" },
    ErrorCase { "missing_ir_root", { "--ir-root", "{dir}/no-library", "{in}", "{out}" }, "IR root does not exist" },
    ErrorCase { "too_many_channels", { "--ir-root", "{lib}", "{in3}", "{out}" }, "--channels" },
    ErrorCase { "too_few_channels", { "--ir-root", "{lib}", "--channels", "2", "{in}", "{out}" }, "fewer than --channels" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST_F (RendererFixture, UnwritableOutputIsAnErrorAndCreatesNothing)
{
    const auto input = writeInput ("in.wav", 1, 500, 1, 0.1f);
    const auto missingDir = work.getChildFile ("no/such/folder");
    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), input.getFullPathName(),
                          missingDir.getChildFile ("out.wav").getFullPathName() });

    EXPECT_NE (r.exitCode, 0);
    EXPECT_EQ (countOf (r.err, "\n"), 1) << r.err;
    EXPECT_NE (r.err.find ("cannot write output file"), std::string::npos) << r.err;
    EXPECT_FALSE (work.getChildFile ("no").exists());
}
