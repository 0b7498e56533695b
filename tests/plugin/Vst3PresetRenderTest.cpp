#include "PluginHostSupport.h"

#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <optional>

// Each factory preset as a host restores it from its .vstpreset file, then
// rendered through the plug-in as halvorn-render renders the same preset:
// the same input, the same blocks (the last one shorter), offline, from a
// fresh instance. The folders are the build's, or named by
//   HALVORN_TEST_VST3_PRESETS  the .vstpreset files (TITLE.vstpreset)
//   HALVORN_TEST_PRESET_RENDERS  input.wav (stereo) and, per preset,
//       NAME.wav = halvorn-render --block 512 --preset NAME input.wav NAME.wav
// (tests/plugin/render-presets.sh makes them). On Windows both come from the
// Linux build (scripts/windows-tests.sh): the plug-in of one system must sound
// as the renderer of the other does.
namespace
{
    using namespace PluginHost;

    // The renderer's blocks, as the reference was made.
    constexpr int renderBlock = 512;

    // The same code on both sides; FFTW's plans of the two builds may round
    // differently, far below this share of the reference's peak.
    constexpr double ofThePeak = 1.0e-6;

    juce::File folderNamedBy (const char* variable, const char* builtFolder)
    {
        const char* const value = std::getenv (variable);
        if (value != nullptr && *value != 0)
            return juce::File (juce::String::fromUTF8 (value));
        return *builtFolder != 0 ? juce::File (juce::String::fromUTF8 (builtFolder)) : juce::File();
    }

    std::optional<juce::AudioBuffer<float>> readWav (const juce::File& file, double& rate)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return std::nullopt;
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
            return std::nullopt;
        rate = reader->sampleRate;
        return audio;
    }

    float normalised (const ParameterTable::Entry& e, float value)
    {
        return e.maximum > e.minimum ? (value - e.minimum) / (e.maximum - e.minimum) : 0.0f;
    }
}

TEST (Vst3Host, EachFactoryPresetFileRendersAsTheRendererRendersThatPreset)
{
    const auto presetFolder = folderNamedBy ("HALVORN_TEST_VST3_PRESETS", HALVORN_TEST_VST3_PRESETS_DIR);
    const auto renders = folderNamedBy ("HALVORN_TEST_PRESET_RENDERS", HALVORN_TEST_PRESET_RENDERS_DIR);
    ASSERT_TRUE (presetFolder.isDirectory()) << "no preset folder (HALVORN_TEST_VST3_PRESETS)";
    ASSERT_TRUE (renders.isDirectory()) << "no renders (HALVORN_TEST_PRESET_RENDERS)";

    double rate = 0.0;
    const auto input = readWav (renders.getChildFile ("input.wav"), rate);
    ASSERT_TRUE (input.has_value());
    ASSERT_EQ (input->getNumChannels(), 2);

    const auto& presets = FactoryPresets::all();
    ASSERT_GE (presets.size(), 2u);
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        SCOPED_TRACE (preset.name);

        juce::MemoryBlock bytes;
        const auto file = presetFolder.getChildFile (juce::String (preset.title) + ".vstpreset");
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        double referenceRate = 0.0;
        const auto reference = readWav (renders.getChildFile (juce::String (preset.name) + ".wav"), referenceRate);
        ASSERT_TRUE (reference.has_value()) << "no render of " << preset.name;
        ASSERT_EQ (referenceRate, rate);

        auto instance = load (builtVst3Bundle(), rate, renderBlock);
        // Another preset's settings first, so that a file the host refused
        // would show as that preset's values and sound.
        restorePluginState (*instance, FactoryPresets::stateOf (presets[(i + 1) % presets.size()]));
        ASSERT_TRUE (loadVst3PresetFile (*instance, bytes)) << file.getFileName() << " was refused";

        // What the host shows and what the plug-in keeps are the table's settings.
        const auto expected = FactoryPresets::valuesOf (preset);
        const auto stored = storedValues (*instance);
        for (auto index : ParameterTable::stateOrder)
        {
            const auto& entry = ParameterTable::entries[(size_t) index];
            if (entry.kind == ParameterTable::Kind::flag)
                continue;
            EXPECT_EQ (stored[(size_t) index], expected[(size_t) index]) << entry.identifier;
            const auto* parameter = parameterFor (*instance, entry.identifier);
            ASSERT_NE (parameter, nullptr) << entry.identifier;
            EXPECT_NEAR (parameter->getValue(), normalised (entry, expected[(size_t) index]), 1.0e-6) << entry.identifier;
        }

        juce::AudioBuffer<float> hosted;
        {
            TestSupport::CoutCapture quiet;
            hosted = process (*instance, *input, renderBlock);
        }
        ASSERT_EQ (hosted.getNumSamples(), reference->getNumSamples());
        ASSERT_EQ (hosted.getNumChannels(), reference->getNumChannels());
        const auto peak = reference->getMagnitude (0, reference->getNumSamples());
        ASSERT_GT (peak, 0.01f) << "the reference is silent";
        const auto difference = maxDifference (hosted, *reference);
        EXPECT_LE (difference, ofThePeak * peak) << "largest difference " << difference << ", peak " << peak;
    }
}
