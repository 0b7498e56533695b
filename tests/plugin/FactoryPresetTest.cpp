#include "PluginHostSupport.h"

#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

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

namespace
{
    /** The URID map and unmap a host gives lilv. */
    class UridMap
    {
    public:
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri)
        { return static_cast<UridMap*> (handle)->idOf (uri); } };
        LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle handle, LV2_URID id)
        { return static_cast<UridMap*> (handle)->uriOf (id); } };

    private:
        LV2_URID idOf (const char* uri)
        {
            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return (LV2_URID) i + 1;
            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        const char* uriOf (LV2_URID id) const
        {
            return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
        }

        std::vector<std::string> uris;
    };
}

// A host may build a preset's state straight from what lilv read when it
// found the bundles, without loading anything the preset refers to (jalv's
// console does, for its "preset" command): each preset must be whole there,
// or the plug-in is given an empty state and keeps the sound it had. The
// build's plug-in folder is the LV2 path, as a user would give it.
TEST (FactoryPresets, EveryLv2PresetIsWholeToAHostThatLoadsNothingMore)
{
    const auto folder = builtBundle (Format::lv2).getParentDirectory();
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    std::unique_ptr<LilvNode, decltype (&lilv_node_free)> path (
        lilv_new_string (world.get(), folder.getFullPathName().toRawUTF8()), lilv_node_free);
    lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world.get());
    UridMap urids;

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name);
        const auto uri = juce::String (HALVORN_TEST_LV2_URI) + "#preset-" + preset.name;
        std::unique_ptr<LilvNode, decltype (&lilv_node_free)> node (lilv_new_uri (world.get(), uri.toRawUTF8()),
                                                                    lilv_node_free);
        std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (
            lilv_state_new_from_world (world.get(), &urids.map, node.get()), lilv_state_free);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (juce::String (lilv_state_get_label (state.get())), preset.title);
        ASSERT_EQ (lilv_state_get_num_properties (state.get()), 1u);

        // The one property is the plug-in's state block, the table's settings.
        std::unique_ptr<char, decltype (&lilv_free)> text (
            lilv_state_to_string (world.get(), &urids.map, &urids.unmap, state.get(), uri.toRawUTF8(), nullptr),
            lilv_free);
        ASSERT_NE (text, nullptr);
        EXPECT_TRUE (juce::String (text.get()).contains ("\"" + FactoryPresets::stateOf (preset).toBase64Encoding() + "\""));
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

        ASSERT_TRUE (loadVst3PresetFile (*instance, bytes)) << file.getFileName() << " was refused";
        expectTableSettings (*instance, preset, "VST3");
    }
}
