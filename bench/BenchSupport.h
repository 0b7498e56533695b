/*
 * Writes synthetic impulse responses, noise that fades exponentially, as WAV files into a fresh
 * temporary folder, and reads the calling thread's CPU clock. A benchmark creates a
 * TemporaryLibrary, fills it through write(), which hands the buffers on to writeWav(), and points
 * the code it measures at root. The folder is deleted with the object, so the object has to
 * outlive its readers.
 */
#pragma once

// What the processor-level benchmarks share: a synthetic IR library written
// to a temporary folder, and the calling thread's CPU time.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <random>

namespace BenchSupport
{
    inline double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    inline juce::AudioBuffer<float> decayingNoise (int channels, int length, unsigned int seed, float decaySamples)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        juce::AudioBuffer<float> b (channels, length);
        // One generator runs through the channels in turn, so they differ, yet a given seed
        // repeats the same IR. At i = decaySamples the envelope has fallen to about 0.37 of its
        // start.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, 0.5f * dist (rng) * std::exp (-(float) i / decaySamples));
        return b;
    }

    inline void writeWav (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate)
    {
        f.getParentDirectory().createDirectory();
        // JUCE opens an existing file for appending, so an old one has to go first.
        f.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (f.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        // The writer owns the stream only if it was created; otherwise the unique_ptr still
        // deletes it.
        if (writer != nullptr)
        {
            (void) stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
    }

    /** A temporary IR library root, removed with the object. */
    struct TemporaryLibrary
    {
        TemporaryLibrary()
            : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorn-bench", {}))
        {
        }
        ~TemporaryLibrary() { root.deleteRecursively(); }

        void write (const juce::String& name, const juce::AudioBuffer<float>& ir, double rate) const
        {
            writeWav (root.getChildFile ("IRs_Halvorn").getChildFile (juce::String ((int) rate)).getChildFile (name), ir, rate);
        }

        const juce::File root;
    };
}
