#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#if JUCE_WINDOWS
#include <filesystem>
#endif
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

/** Shared helpers of the test executables: seeded signals, an independent
    double-precision convolution, small WAV fixtures and stdout capture. */
namespace TestSupport
{
    /** Creates a new folder in the temp directory and returns it. ctest runs test
        processes side by side, so the name is made and claimed in one step (mkdtemp):
        a name that was merely free a moment ago can be taken by another process. */
    inline juce::File createUniqueTempFolder (const juce::String& prefix)
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (prefix + "-XXXXXX")
                           .getFullPathName()
                           .toStdString();
#if JUCE_WINDOWS
        // No mkdtemp there; creating a folder fails on a name that exists, so
        // creating one of a random name claims it just as well.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            std::error_code error;
            if (std::filesystem::create_directory (std::filesystem::path (folder.getFullPathName().toWideCharPointer()), error))
                return folder;
        }
        throw std::runtime_error ("cannot create a temporary folder from " + pattern);
#else
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary folder from " + pattern);
        return juce::File (pattern);
#endif
    }

    inline std::vector<float> noise (int length, unsigned int seed, float amplitude = 0.5f)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> v ((size_t) length);
        for (auto& s : v)
            s = dist (rng);
        return v;
    }

    inline juce::AudioBuffer<float> noiseBuffer (int channels, int length, unsigned int seed, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto v = noise (length, seed + (unsigned int) ch * 7919u, amplitude);
            b.copyFrom (ch, 0, v.data(), length);
        }
        return b;
    }

    /** Direct linear convolution in double precision, the reference for every DSP result. */
    inline std::vector<double> convolve (const float* x, int xLength, const float* h, int hLength)
    {
        if (xLength <= 0 || hLength <= 0)
            return {};
        std::vector<double> y ((size_t) (xLength + hLength - 1), 0.0);
        for (int n = 0; n < xLength; ++n)
        {
            const double xn = x[n];
            if (xn == 0.0)
                continue;
            for (int k = 0; k < hLength; ++k)
                y[(size_t) (n + k)] += xn * (double) h[k];
        }
        return y;
    }

    /** Writes a WAV file (float samples unless bits is 16 or 24). */
    inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
    {
        file.deleteFile();
        file.getParentDirectory().createDirectory();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate,
                                                                              (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return false;
        (void) stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Reads a whole WAV file; empty when it cannot be read. The rate and the
        file's metadata are passed back where asked for. */
    inline juce::AudioBuffer<float> readWav (const juce::File& file, double& rate,
                                             juce::StringPairArray* metadata = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        rate = reader->sampleRate;
        if (metadata != nullptr)
            *metadata = reader->metadataValues;
        return b;
    }

    /** Captures what std::cout receives while it lives. */
    class CoutCapture
    {
    public:
        CoutCapture() : previous (std::cout.rdbuf (captured.rdbuf())) {}
        ~CoutCapture() { std::cout.rdbuf (previous); }
        std::string text() const { return captured.str(); }

    private:
        std::ostringstream captured;
        std::streambuf* previous;
    };

    /** `path` with its '/' in the system's own separator (Windows: '\\'). */
    inline juce::String nativeSeparators (const juce::String& path)
    {
        return path.replaceCharacter ('/', juce::File::getSeparatorChar());
    }

    /** Sets (or, with no value, removes) an environment variable of this
        process and of the programs it starts. Wide on Windows, so a folder
        named in any language arrives whole. */
    inline void setEnvironment (const char* variable, const std::optional<juce::String>& value)
    {
#if JUCE_WINDOWS
        // An empty value removes the variable there.
        ::_wputenv_s (juce::String (variable).toWideCharPointer(), value.has_value() ? value->toWideCharPointer() : L"");
#else
        if (value.has_value())
            ::setenv (variable, value->toRawUTF8(), 1);
        else
            ::unsetenv (variable);
#endif
    }

    /** Sets an environment variable while it lives (for the programs a test
        starts too), then puts back what was there. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* variable, const juce::String& value) : name (variable)
        {
            if (std::getenv (variable) != nullptr)
                previous = juce::SystemStats::getEnvironmentVariable (variable, {});
            setEnvironment (variable, value);
        }
        ~ScopedEnvironment() { setEnvironment (name, previous); }
        ScopedEnvironment (const ScopedEnvironment&) = delete;
        ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    private:
        const char* name;
        std::optional<juce::String> previous;
    };

    /** The user's and the system's own-IRs folders put in `parent` while it lives. */
    struct ScopedOwnIRs
    {
        explicit ScopedOwnIRs (const juce::File& parent)
            : user (parent.getChildFile ("user-own-IRs")), system (parent.getChildFile ("system-own-IRs")),
              userVariable ("HALVORN_USER_IRS", user.getFullPathName()),
              systemVariable ("HALVORN_SYSTEM_IRS", system.getFullPathName())
        {
        }

        const juce::File user, system;

    private:
        ScopedEnvironment userVariable, systemVariable;
    };
}
