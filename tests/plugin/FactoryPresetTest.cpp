#include "PluginHostSupport.h"

#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

// Each factory preset, as a host loads it from the files the build wrote,
// gives exactly the table's settings.
namespace
{
    using namespace PluginHost;

    const juce::File vst3PresetFolder { HALVORN_TEST_VST3_PRESETS_DIR };

    /** The table's values of the parameters a state keeps. */
    void expectTableSettings (juce::AudioPluginInstance& instance, const FactoryPresets::Preset& preset, const juce::String& way)
    {
        const auto expected = FactoryPresets::valuesOf (preset);
        const auto stored = storedValues (instance);
        ASSERT_EQ (stored.size(), expected.size()) << way << " " << preset.name;

        for (auto index : ParameterTable::stateOrder)
        {
            if (ParameterTable::entries[(size_t) index].kind == ParameterTable::Kind::flag)
                continue;
            EXPECT_EQ (stored[(size_t) index], expected[(size_t) index])
                << way << " " << preset.name << ": " << ParameterTable::entries[(size_t) index].identifier;
        }
    }
}

TEST (FactoryPresets, Lv2HostListsEveryPresetAndEachRestoresTheTable)
{
    auto instance = load (builtBundle (Format::lv2), 48000.0, 256);
    const auto& presets = FactoryPresets::all();

    // JUCE's LV2 host lists the presets lilv relates to the plug-in as its programs.
    ASSERT_EQ (instance->getNumPrograms(), (int) presets.size());

    // Backwards, so that each preset is loaded over a different one (the
    // first, over the defaults, differs from them too).
    for (auto it = presets.rbegin(); it != presets.rend(); ++it)
    {
        const auto& preset = *it;
        int program = -1;
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (instance->getProgramName (i) == preset.title)
                program = i;
        ASSERT_GE (program, 0) << preset.title << " is not among the host's presets";

        instance->setCurrentProgram (program);
        expectTableSettings (*instance, preset, "LV2");
    }
}

TEST (FactoryPresets, Vst3PresetFilesRestoreTheTable)
{
    auto instance = load (builtBundle (Format::vst3), 48000.0, 256);

    const auto& presets = FactoryPresets::all();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        const auto file = vst3PresetFolder.getChildFile (juce::String (preset.title) + ".vstpreset");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        // Start from another preset's settings, so that a file the host
        // refused would show as the wrong values.
        restorePluginState (*instance, FactoryPresets::stateOf (presets[(i + 1) % presets.size()]));

        struct PresetLoader : juce::ExtensionsVisitor
        {
            explicit PresetLoader (const juce::MemoryBlock& b) : data (b) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
            const juce::MemoryBlock& data;
            bool loaded = false;
        } loader (bytes);

        instance->getExtensions (loader);
        ASSERT_TRUE (loader.loaded) << file.getFileName() << " was refused";
        expectTableSettings (*instance, preset, "VST3");
    }
}
