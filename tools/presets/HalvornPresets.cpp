// halvorn-presets: writes the factory presets in every form a user meets
// them: the application's state files, an LV2 presets bundle and VST3
// .vstpreset files. Run by the build; the table is processor/FactoryPresets.

#include "file_io/StagedFile.h"
#include "processor/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: halvorn-presets --states DIR --lv2-bundle DIR --lv2-uri URI --vst3 DIR --vst3-class-id HEX32\n"
                          "Writes every factory preset as an application state file (DIR/NAME.state), an LV2 preset\n"
                          "(a bundle of its own) and a VST3 preset (DIR/TITLE.vstpreset).\n");
    return 2;
}

bool writeFile (const juce::File& file, const void* data, size_t size)
{
    if (! file.getParentDirectory().createDirectory().wasOk() || ! replaceFileSafely (file, juce::MemoryBlock (data, size)))
    {
        std::fprintf (stderr, "halvorn-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return writeFile (file, utf8.data(), utf8.size());
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

/** The preset's URI: the plug-in's, a fragment per preset (jalv accepts only
    letters, digits and _:/-.# in the URIs it is given). */
juce::String presetUri (const juce::String& pluginUri, const FactoryPresets::Preset& preset)
{
    return pluginUri + "#preset-" + preset.name;
}

/** The bundle is its manifest alone, each preset whole in it. A preset's
    state kept in a file of its own (rdfs:seeAlso) reaches only the hosts
    that load that file first (lilv_world_load_resource, as jalv.gtk3's menu
    and JUCE's host do); one that builds the state straight from what lilv
    read at discovery (jalv's console "preset" command) gets the label
    without the state, and the plug-in keeps its old sound. */
bool writeLv2Bundle (const juce::File& bundle, const juce::String& pluginUri)
{
    juce::String manifest;
    manifest << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
             << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
             << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
             << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
             << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
             << "<" << pluginUri << ":StateString>\n"
             << "    a rdf:Property ;\n"
             << "    rdfs:label \"plug-in state\" ;\n"
             << "    rdfs:comment \"The plug-in's saved state, as its wrapper stores it.\" .\n";

    for (const auto& preset : FactoryPresets::all())
    {
        // The plug-in's wrapper keeps its whole state under one property,
        // in the framework's own base-64 form, as a plain string literal
        // (the host hands it over as an atom:String).
        const auto state = FactoryPresets::stateOf (preset);
        manifest << "\n<" << presetUri (pluginUri, preset) << ">\n"
                 << "    a pset:Preset ;\n"
                 << "    lv2:appliesTo <" << pluginUri << "> ;\n"
                 << "    rdfs:label " << turtleString (preset.title) << " ;\n"
                 << "    rdfs:comment " << turtleString (preset.description) << " ;\n"
                 << "    state:state [\n"
                 << "        <" << pluginUri << ":StateString> " << turtleString (state.toBase64Encoding()) << "\n"
                 << "    ] .\n";
    }
    return writeText (bundle.getChildFile ("manifest.ttl"), manifest);
}

/** A .vstpreset: header, the component state chunk, an empty controller
    chunk and the chunk list, as the VST3 SDK's preset files lay them out. */
juce::MemoryBlock vstPreset (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = (juce::int64) componentState.getSize();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + stateSize);
    out.write (componentState.getData(), componentState.getSize());

    out.write ("List", 4);
    out.writeInt (2);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (stateSize);
    out.write ("Cont", 4);
    out.writeInt64 (headerSize + stateSize);
    out.writeInt64 (0);
    return out.getMemoryBlock();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringPairArray options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String word (argv[i]);
        if (! word.startsWith ("--") || i + 1 >= argc)
            return usage();
        options.set (word, juce::String (argv[++i]));
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto statesDir = options["--states"];
    const auto lv2Bundle = options["--lv2-bundle"];
    const auto lv2Uri = options["--lv2-uri"];
    const auto vst3Dir = options["--vst3"];
    const auto classId = options["--vst3-class-id"];

    if (statesDir.isEmpty() || lv2Bundle.isEmpty() || lv2Uri.isEmpty() || vst3Dir.isEmpty()
        || classId.length() != 32 || ! classId.containsOnly ("0123456789ABCDEF") || options.size() != 5)
        return usage();

    for (const auto& preset : FactoryPresets::all())
    {
        const auto state = FactoryPresets::stateOf (preset);
        if (! writeFile (cwd.getChildFile (statesDir).getChildFile (juce::String (preset.name) + ".state"), state.getData(), state.getSize()))
            return 1;

        const auto file = vstPreset (classId, state);
        if (! writeFile (cwd.getChildFile (vst3Dir).getChildFile (juce::String (preset.title) + ".vstpreset"), file.getData(), file.getSize()))
            return 1;
    }

    if (! writeLv2Bundle (cwd.getChildFile (lv2Bundle), lv2Uri))
        return 1;

    std::printf ("halvorn-presets: wrote %d presets\n", (int) FactoryPresets::all().size());
    return 0;
}
