/*
 * Gives the renderer tests a way to run the program through the shell and an independent
 * calculation of what it should render. For each test the fixture makes a work folder and writes
 * three synthetic IRs into a library, keeping them in memory as well. A test writes an input,
 * calls run() with that library's root, then passes the file it got and the result of reference()
 * to expectMatches(). Both sides must be given the same balance, room balance and channel count,
 * since nothing links the program's arguments to the reference.
 */
#pragma once

#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sys/wait.h>

/** The renderer run as a separate process on a small IR library of the three
    default chains, with a double-precision reference for what it renders. */
namespace RendererTesting
{
    using namespace ProcessorTestSupport;

    constexpr double rate = 48000.0;

    struct RunResult
    {
        int exitCode;
        std::string out, err;
    };

    // Within single quotes the shell takes everything literally except the quote itself, so each
    // one closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    // Paths with spaces or dollar signs thus pass unchanged.
    inline std::string shellQuoted (const juce::String& word)
    {
        return "'" + word.replace ("'", "'\\''").toStdString() + "'";
    }

    inline std::string readText (const juce::File& f)
    {
        return f.loadFileAsString().toStdString();
    }

    // Keeps zero bytes, as the string is built with an explicit length. A file that cannot be read
    // gives an empty string.
    inline std::string readBytes (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return std::string ((const char*) block.getData(), block.getSize());
    }

    inline juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
    {
        juce::WavAudioFormat wav;
        // The stream's ownership passes to createReaderFor(), and the true makes JUCE delete it if
        // the data is not a WAV. The result is then a buffer without channels, and sampleRate
        // stays untouched.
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
        // GoogleTest constructs the fixture anew for every test, so the files of one test cannot
        // reach another. The IR lengths of 37, 53 and 61 samples differ, which puts an end of each
        // microphone inside the sum; reference() relies on the room being the longest.
        RendererFixture()
            : work (TestSupport::createUniqueTempFolder ("halvorn-render-test")),
              mic1 (decayingIR (1, 37, 101)), mic2 (decayingIR (1, 53, 202)), room (decayingIR (2, 61, 303))
        {
            library.write (mic1DefaultFile, mic1);
            library.write (mic2DefaultFile, mic2);
            library.write (roomDefaultFile, room);
        }

        ~RendererFixture() override { work.deleteRecursively(); }

        // Blocks until the program ends. An exit code of -1 means that the shell did not exit
        // normally. Both streams go to fixed file names in the work folder, so runs within one
        // test must not overlap, and the files are read before they are deleted.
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

        // Writes 32-bit samples, which JUCE stores as floats, so that readWav() gives back exactly
        // what the renderer receives, without rounding to integers.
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
            // Divides every channel by the sum of absolute values of channel 0, so the level
            // difference between the room's two channels survives. A channel 0 of 1, -0.5, 0.5 has
            // the sum 2 and becomes 0.5, -0.25, 0.25. It must not be all zeros.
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

            // The microphones share what the room leaves. At balance 0 and room 0.3 each gets 0.5
            // * 0.7 = 0.35; at balance -0.5 and room 0.6 they get 0.75 * 0.4 = 0.3 and 0.25 * 0.4
            // = 0.1.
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
                    // Read without a length check, unlike the microphones: 61 must equal the room
                    // IR's length. Changing that length means changing this loop, the buffers
                    // above, the convolution below and the limits in the tail test.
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
            // Takes samples before the start as zero and stops at the input's length, so output
            // sample 2 sums just k = 0, 1 and 2, and what rings on after the input is left out.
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

        // Returns void because ASSERT_* needs that, and a failed one leaves this helper but not
        // the calling test. The shape is checked first, as the loops index both sides by it; after
        // that a single figure, the largest deviation, is judged.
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

    // Ignores newlines at the end. In a text of one line rfind() gives npos, and npos + 1 wraps to
    // 0, so the whole text is returned.
    inline std::string lastLine (const std::string& text)
    {
        auto trimmed = text;
        while (! trimmed.empty() && trimmed.back() == '\n')
            trimmed.pop_back();
        return trimmed.substr (trimmed.rfind ('\n') + 1);
    }

    /** The non-empty lines of a program's output. */
    inline juce::StringArray linesOf (const std::string& text)
    {
        juce::StringArray lines;
        lines.addLines (juce::String (text));
        // By default this removes lines of pure whitespace too, so blank output does not count as
        // a line.
        lines.removeEmptyStrings();
        return lines;
    }
}
