// The renderer's command line. The input is cut into words and parsed; a
// command that parses is then run, with every path it names redirected into a
// scratch folder (so the fuzzer can never touch a real file), and the bytes
// after a double zero byte stored as one of the files it may name.
//
// Beyond "no crash": a run that fails leaves its outputs as they were, and no
// run leaves a temporary file behind.

#include "cli/RenderSession.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace
{
    constexpr int maxWords = 24;

    struct Sandbox
    {
        juce::File folder, outputs, payload;
        juce::Array<juce::File> readable; // what an input or state path may become
        juce::Array<juce::File> writable; // what an output path may become

        Sandbox()
        {
            folder = FuzzSupport::scratchFolder().getChildFile ("render");
            outputs = folder.getChildFile ("out");
            outputs.createDirectory();
            payload = folder.getChildFile ("payload.bin");

            const auto stereo = folder.getChildFile ("stereo.wav");
            const auto mono = folder.getChildFile ("mono.wav");
            const auto wide = folder.getChildFile ("four-channels.wav");
            FuzzSupport::writeTestWav (stereo, 2, 48000.0, 700, 24);
            FuzzSupport::writeTestWav (mono, 1, 44100.0, 300, 16);
            FuzzSupport::writeTestWav (wide, 4, 96000.0, 200, 32);

            const auto state = folder.getChildFile ("state.bin");
            {
                RenderOptions o;
                o.writeStateFile = state;
                RenderSession session (o);
                std::ostringstream quiet;
                session.run (quiet, quiet, false);
            }

            readable = { stereo, mono, wide, state, payload, folder.getChildFile ("missing.wav"), folder };
            writable = { outputs.getChildFile ("a.wav"), outputs.getChildFile ("b.state"),
                         outputs.getChildFile ("folder"), outputs.getChildFile ("no-such-dir").getChildFile ("x.wav") };
            outputs.getChildFile ("folder").createDirectory();
        }
    };

    template <typename Choices>
    juce::File redirect (const juce::File& named, const Choices& choices)
    {
        const auto hash = (juce::uint64) named.getFullPathName().hashCode64();
        return choices[(int) (hash % (juce::uint64) choices.size())];
    }

    std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            f.loadFileAsData (files[f.getFileName()]);
        return files;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const Sandbox sandbox;

    // Words first, then (after "\0\0") the payload file's content.
    const auto* end = data + size;
    const std::uint8_t separator[] = { 0, 0 };
    const auto* split = std::search (data, end, separator, separator + 2);
    const auto arguments = FuzzSupport::splitWords (data, (std::size_t) (split - data), maxWords);
    const auto payloadStart = split == end ? end : split + 2;
    sandbox.payload.replaceWithData (payloadStart, (std::size_t) (end - payloadStart));

    const auto parsed = parseRenderOptions (arguments);
    if (! parsed.ok() || parsed.options.showHelp || parsed.options.showVersion)
        return 0;

    // Only the fields that name no file are taken over as they are.
    const auto& asked = parsed.options;
    RenderOptions options;
    options.blockSize = asked.blockSize;
    options.inputChannels = asked.inputChannels;
    options.settings = asked.settings;
    options.listParams = asked.listParams;
    options.irRoot = asked.irRoot.has_value() ? std::optional<juce::File> (FuzzSupport::tinyIrLibraryRoot()) : std::nullopt;
    if (asked.stateFile) options.stateFile = redirect (*asked.stateFile, sandbox.readable);
    if (asked.inputFile) options.inputFile = redirect (*asked.inputFile, sandbox.readable);
    if (asked.outputFile) options.outputFile = redirect (*asked.outputFile, sandbox.writable);
    if (asked.writeStateFile) options.writeStateFile = redirect (*asked.writeStateFile, sandbox.writable);

    // Old outputs that a failed run must leave exactly as they were.
    sandbox.writable[0].replaceWithText ("an earlier render");
    sandbox.writable[1].replaceWithText ("an earlier state");
    const auto before = snapshot (sandbox.outputs);

    RenderSession session (options);
    std::ostringstream quiet;
    const auto result = session.run (quiet, quiet, false);

    const auto after = snapshot (sandbox.outputs);

    // Nothing half-written: no temporary file stays, and a failed run changed nothing.
    for (const auto& [name, bytes] : after)
        if (name.contains ("_temp"))
            __builtin_trap();

    if (result.failed() && after != before)
        __builtin_trap();

    for (const auto& [name, bytes] : after)
        sandbox.outputs.getChildFile (name).deleteFile();

    return 0;
}
