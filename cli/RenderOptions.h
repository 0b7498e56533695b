#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The command line of halvorn-render, parsed and checked for form.

    Parsing looks only at the words: numbers, ranges, parameter names. Whether
    files and folders exist is checked when the render runs. To add an option,
    give it a field here, a row in the option table of RenderOptions.cpp, and
    (if it produces output without an audio file, like --write-state) count it
    in needsAudioFiles().
*/
struct RenderOptions
{
    static constexpr int defaultBlockSize = 512;
    static constexpr int maxBlockSize = 65536;
    static constexpr float maxInputGainDb = 100.0f;

    /** One --set NAME=VALUE, in command-line order. */
    struct Setting
    {
        int parameterIndex;
        float value;
    };

    int blockSize = defaultBlockSize;
    std::optional<int> inputChannels;  // unset: the input file's channel count
    std::optional<juce::File> irRoot;  // unset: the renderer's own folder
    std::optional<juce::File> stateFile;
    std::optional<juce::String> presetName; // a factory preset, checked to exist
    std::vector<Setting> settings;
    std::optional<juce::File> writeStateFile;
    std::optional<juce::File> responseFile;
    std::optional<juce::File> exportIrFile;
    float inputGainDb = 0.0f;
    bool renderTail = false;
    bool allowMissingIr = false;
    bool verbose = false;
    bool listParams = false;
    bool listPresets = false;
    bool showHelp = false;
    bool showVersion = false;

    std::optional<juce::File> inputFile;
    std::optional<juce::File> outputFile;

    /** True when the command asks for a render (INPUT and OUTPUT given). */
    bool rendersAudio() const noexcept { return inputFile.has_value(); }

    /** True unless another action stands in for the render. */
    bool needsAudioFiles() const noexcept
    {
        return ! (listParams || listPresets || writeStateFile.has_value() || responseFile.has_value() || exportIrFile.has_value());
    }
};

/** The result of parsing: the options, or a one-line description of what is wrong. */
struct RenderOptionsParse
{
    RenderOptions options;
    juce::String error;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Parses the arguments that follow the program name. Relative paths are taken
    against the current working directory. */
RenderOptionsParse parseRenderOptions (const juce::StringArray& arguments);

/** The usage text printed by --help. */
juce::String renderUsage();

/** The --version text: "halvorn-render VERSION", the package's version. */
juce::String renderVersion();
