/*
 * Turns the words of a command line into a RenderOptions, or into one line of text saying what is
 * wrong, and builds the help text from the same table of options. The parser walks the words once:
 * an option's name finds its row, the row says whether the next word is its value, and the row's
 * function checks that value and stores it. Words that are not options are collected as paths.
 * Rules that span several options wait until the last word is read, so options may come in any
 * order. Errors travel as strings, empty meaning accepted, and the first one ends the parse.
 */
#include "cli/RenderOptions.h"

#include "cli/InputAudio.h"
#include "processor/FactoryPresets.h"
#include "processor/HostParameter.h"
#include "processor/ParameterTable.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
    /** Applies one option's value; returns an error text, empty when accepted. */
    using Apply = std::function<juce::String (RenderOptions&, const juce::String& value)>;

    // One row of the option table, used both to parse the option and to print its help line.
    struct OptionSpec
    {
        // Compared whole with the typed word, so it carries its leading dashes.
        const char* name;
        const char* valueName; // nullptr: the option takes no value
        // Printed as it stands by renderUsage; a text with a line break has to bring the indent of
        // its second line itself, as --set does.
        const char* help;
        // Called with an empty string when the option takes no value.
        Apply apply;
    };

    // getChildFile returns an absolute path as it is and joins a relative one to the current
    // folder, so the stored File is always absolute and a later change of the working directory
    // cannot move it.
    juce::File pathFrom (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    // Digits alone are taken, so a sign, a space or a decimal point gives nullopt, and the callers
    // need only check their own limits.
    std::optional<int> wholeNumber (const juce::String& text)
    {
        // Nine digits at most keep the value within an int: 999999999 fits, while ten digits could
        // pass 2147483647.
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return std::nullopt;
        return text.getIntValue();
    }

    // Reads the whole text as one number, spaces around it allowed; an empty text, trailing
    // characters, "inf" and "nan" all give nullopt.
    std::optional<float> finiteNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return std::nullopt;

        // Kept in a named variable because `end` points into its buffer and is compared with it
        // below.
        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        const auto number = std::strtod (utf8.c_str(), &end);

        // strtod stops at the first character it cannot use, so "12abc" leaves `end` at the 'a'
        // and is refused. A number too large for a double, such as 1e999, comes back infinite and
        // fails the second test.
        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
            return std::nullopt;
        return static_cast<float> (number);
    }

    /** Why `value` is not one the parameter's control could give, or empty. */
    juce::String checkValue (const ParameterTable::Entry& entry, float value)
    {
        using Kind = ParameterTable::Kind;
        const juce::String name (entry.identifier);
        const auto range = juce::String (entry.minimum) + " to " + juce::String (entry.maximum);
        const auto got = ", got " + juce::String (value);

        if (entry.kind == Kind::toggle && value != 0.0f && value != 1.0f)
            return name + " is a switch: 0 or 1" + got;
        // The trunc comparison refuses fractions even inside the range: 2.5 truncates to 2, which
        // differs, so it is no step.
        if (entry.kind == Kind::stepped && (value != std::trunc (value) || value < entry.minimum || value > entry.maximum))
            return name + " takes a whole number from " + range + got;
        if (entry.kind == Kind::continuous && (value < entry.minimum || value > entry.maximum))
            return name + " takes a number from " + range + got;
        // A flag would arrive here unchecked; applySetting turns flags away before it calls this
        // function.
        return {};
    }

    // Appends one checked setting for each --set. A repeated name is not merged with the earlier
    // one: both stay in the list, in the order typed, for the render session to resolve.
    juce::String applySetting (RenderOptions& options, const juce::String& assignment)
    {
        if (! assignment.contains ("="))
            return "--set needs NAME=VALUE, got '" + assignment + "'";

        // Split at the first '=' only, so "a=b=c" gives the name "a" and the value "b=c".
        const auto name = assignment.upToFirstOccurrenceOf ("=", false, false);
        const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);
        const auto index = ParameterTable::indexOf (name.toRawUTF8());

        // Must come before the cast below, which would turn a negative index into a huge
        // subscript.
        if (index < 0)
            return "unknown parameter name '" + name + "' (see --list-params)";

        const auto& entry = ParameterTable::entries[(size_t) index];
        if (entry.kind == ParameterTable::Kind::flag)
            return name + " is the processor's own flag and cannot be set (see --list-params)";

        // A switch or a stepped parameter also takes the words its values are
        // shown as (cap, 1 foot, On), as hosts and halvorn-cab do.
        auto number = finiteNumber (text);
        const auto words = HostParameter::wordsOf (index);
        // Words are tried only after the number fails. "1 foot" is not read as 1, since
        // finiteNumber wants the whole text used up, and so it reaches this lookup.
        if (! number.has_value() && entry.kind != ParameterTable::Kind::continuous)
            number = HostParameter::valueForText (index, text);
        if (! number.has_value())
            return "value of " + name + " is not a number" + (words.isEmpty() ? juce::String() : " or one of " + words.joinIntoString (", "))
                 + ": '" + text + "'";

        // A value found through a word passes the same check as a typed number.
        if (const auto problem = checkValue (entry, *number); problem.isNotEmpty())
            return problem;

        // A typed "-0" would otherwise be stored, and saved, as a negative zero.
        options.settings.push_back ({ index, *number == 0.0f ? 0.0f : *number });
        return {};
    }

    /** Why a path given for a file to write names a folder instead, or empty:
        "out/" would otherwise be taken as the file "out". */
    juce::String folderProblem (const juce::String& option, const juce::String& text)
    {
        // The dots count only as a whole last part of the path: "out/.." is refused, but a file
        // called "take.." is not.
        if (text.endsWithChar ('/') || text.endsWith ("/.") || text.endsWith ("/..") || text == "." || text == "..")
            return option + " '" + text + "' names a folder; give a file name";
        return {};
    }

    /** The option's value as a file to write (a folder refused). */
    Apply writtenFile (const char* option, std::optional<juce::File> RenderOptions::* member)
    {
        // The function keeps the `option` pointer, not a copy of its text, so callers must pass a
        // string that outlives the table, such as a literal.
        return [option, member] (RenderOptions& o, const juce::String& v) -> juce::String
        {
            if (auto problem = folderProblem (option, v); problem.isNotEmpty())
                return problem;
            o.*member = pathFrom (v);
            return {};
        };
    }

    juce::String applyInputGain (RenderOptions& options, const juce::String& text)
    {
        const auto db = finiteNumber (text);
        const auto limit = juce::String (RenderOptions::maxInputGainDb);
        // Both limits are included, so -100 and 100 pass and 100.5 does not.
        if (! db.has_value() || std::abs (*db) > RenderOptions::maxInputGainDb)
            return "input gain must be a number of dB from -" + limit + " to " + limit + ", got '" + text + "'";
        options.inputGainDb = *db;
        return {};
    }

    juce::String applyResponse (RenderOptions& options, const juce::String& text)
    {
        if (auto problem = folderProblem ("--response", text); problem.isNotEmpty())
            return problem;
        const auto file = pathFrom (text);
        const auto name = file.getFileName();
        // The length test refuses a bare ".png", which has the ending but no name before it;
        // "curve.PNG" passes, as case is ignored.
        if (! name.endsWithIgnoreCase (".png") || name.length() <= 4)
            return "--response needs a file name ending in .png, got '" + text + "'";
        options.responseFile = file;
        return {};
    }

    juce::String applyExportIr (RenderOptions& options, const juce::String& text)
    {
        if (auto problem = folderProblem ("--export-ir", text); problem.isNotEmpty())
            return problem;
        const auto file = pathFrom (text);
        const auto name = file.getFileName();
        // The same rule as for the picture: "ir.WAV" passes and ".wav" alone does not.
        if (! name.endsWithIgnoreCase (".wav") || name.length() <= 4)
            return "--export-ir needs a file name ending in .wav, got '" + text + "'";
        options.exportIrFile = file;
        return {};
    }

    /** The preset a name or a title names (the title as hosts show it, in any case). */
    const FactoryPresets::Preset* presetNamed (const juce::String& text)
    {
        if (const auto* preset = FactoryPresets::find (text))
            return preset;
        // Spaces around the text are forgiven for a title but not for a name.
        for (const auto& preset : FactoryPresets::all())
            if (text.trim().equalsIgnoreCase (preset.title) || text.equalsIgnoreCase (preset.name))
                return &preset;
        return nullptr;
    }

    juce::String applyPreset (RenderOptions& options, const juce::String& text)
    {
        const auto* preset = presetNamed (text);
        if (preset == nullptr)
            return "unknown preset '" + text + "' (see --list-presets)";
        // Stores the preset's own name instead of the typed text, because
        // RenderSession::checkSettings looks it up again with FactoryPresets::find and would carry
        // on without a preset if that lookup failed.
        options.presetName = juce::String (preset->name);
        return {};
    }

    /** Options that only change a render make no sense without one. */
    juce::String checkRenderOnlyOptions (const RenderOptions& options)
    {
        // Tested before the early return below, since the two clash with or without a render.
        if (options.presetName.has_value() && options.stateFile.has_value())
            return "--preset and --state both give the starting state: use one of them";
        if (options.rendersAudio())
            return {};
        if (options.renderTail)
            return "--tail needs INPUT.wav and OUTPUT.wav";
        // Compares with the default, so an explicit "--input-gain 0" passes without a render.
        if (options.inputGainDb != 0.0f)
            return "--input-gain needs INPUT.wav and OUTPUT.wav";
        return {};
    }

    // Built on the first call and constant from then on, which keeps the row pointers returned by
    // findOption valid. The order of the rows is the order of the help text.
    const std::vector<OptionSpec>& optionTable()
    {
        static const std::vector<OptionSpec> table {
            { "--block", "N", "host block size, 1..65536 (default 512)",
              [] (RenderOptions& o, const juce::String& v) -> juce::String
        {
            const auto n = wholeNumber (v);
            if (! n.has_value() || *n < 1 || *n > RenderOptions::maxBlockSize)
                return "block size must be a whole number from 1 to 65536, got '" + v + "'";
            o.blockSize = *n;
            return {};
        } },
            { "--channels", "N", "processor input channels, 1 or 2 (default: the input file's)",
              [] (RenderOptions& o, const juce::String& v) -> juce::String
        {
            // Only the number is checked here; whether the input file has that many channels is
            // known once RenderSession::checkInput has opened it.
            const auto n = wholeNumber (v);
            if (! n.has_value() || *n < 1 || *n > 2)
                return "channel count must be 1 or 2, got '" + v + "'";
            o.inputChannels = n;
            return {};
        } },
            { "--ir-root", "DIR", "the IR library, read alone (default: your own IRs, then IRs_Halvorn beside this program)",
              [] (RenderOptions& o, const juce::String& v) -> juce::String
        { o.irRoot = pathFrom (v); return {}; } },
            { "--state", "FILE", "restore this state file before rendering",
              [] (RenderOptions& o, const juce::String& v) -> juce::String
        { o.stateFile = pathFrom (v); return {}; } },
            { "--preset", "NAME", "start from this factory preset, by its name or its title (see --list-presets)",
              applyPreset },
            { "--set", "NAME=VALUE", "set one parameter to a number or the word its value shows, such as cap or On\n"
                                     "                          (repeatable, applied after --state or --preset, in order)",
              applySetting },
            { "--write-state", "FILE", "write the state (after --state and --set) to FILE",
              writtenFile ("--write-state", &RenderOptions::writeStateFile) },
            { "--response", "FILE.png", "draw the magnitude response of the IR sum (after --state and --set) into FILE.png",
              applyResponse },
            { "--export-ir", "FILE.wav", "write the IR sum the processor convolves with (gain included) into FILE.wav",
              applyExportIr },
            { "--input-gain", "DB", "gain in dB applied to INPUT before the processor, -100..100 (default 0)",
              applyInputGain },
            { "--tail", nullptr, "render on for the processor's reported tail after INPUT ends",
              [] (RenderOptions& o, const juce::String&) -> juce::String
        { o.renderTail = true; return {}; } },
            { "--allow-missing-ir", nullptr, "render a chain whose IR file cannot be loaded as silence (a warning)",
              [] (RenderOptions& o, const juce::String&) -> juce::String
        { o.allowMissingIr = true; return {}; } },
            { "--verbose", nullptr, "pass the processor's diagnostic lines on to stdout",
              [] (RenderOptions& o, const juce::String&) -> juce::String
        { o.verbose = true; return {}; } },
            { "--list-params", nullptr, "print every parameter: index, identifier, default, range, values",
              [] (RenderOptions& o, const juce::String&) -> juce::String
        { o.listParams = true; return {}; } },
            { "--list-presets", nullptr, "print every factory preset: its name, then what it sounds like",
              [] (RenderOptions& o, const juce::String&) -> juce::String
        { o.listPresets = true; return {}; } },
            { "--version", nullptr, "print the version and stop",
              [] (RenderOptions& o, const juce::String&) -> juce::String
        { o.showVersion = true; return {}; } },
            { "--help", nullptr, "show this help",
              [] (RenderOptions& o, const juce::String&) -> juce::String
        { o.showHelp = true; return {}; } },
        };
        return table;
    }

    // Matches the whole word, case included. There are no abbreviations, and "--block=512" is
    // unknown because a value has to be a word of its own.
    const OptionSpec* findOption (const juce::String& word)
    {
        for (const auto& spec : optionTable())
            if (word == spec.name)
                return &spec;
        return nullptr;
    }
}

// On an error the options hold whatever was applied before it, so callers must test ok() before
// using them.
RenderOptionsParse parseRenderOptions (const juce::StringArray& arguments)
{
    RenderOptionsParse result;
    auto& options = result.options;
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& word = arguments[i];

        // A lone "-" counts as a path, and after "--" so does every word, which lets a file named
        // "-in.wav" be given.
        if (optionsEnded || ! word.startsWith ("-") || word == "-")
        {
            positional.add (word);
            continue;
        }

        // Only the first "--" is dropped; a second one is taken as a path by the branch above.
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }

        // The one short option; it has no row in the table, so it is handled before the lookup.
        if (word == "-h")
        {
            options.showHelp = true;
            continue;
        }

        const auto* spec = findOption (word);
        if (spec == nullptr)
        {
            result.error = "unknown option '" + word + "' (see --help)";
            return result;
        }

        juce::String value;
        if (spec->valueName != nullptr)
        {
            if (i + 1 >= arguments.size())
            {
                result.error = word + " needs a value (" + spec->valueName + ")";
                return result;
            }
            // The next word is taken whatever it looks like. This is what lets "--input-gain -6"
            // work, and it also means that "--block --help" reads "--help" as the block size and
            // fails.
            value = arguments[++i];
        }

        // A repeated option overwrites its earlier value, so the last one wins, except --set,
        // which appends.
        result.error = spec->apply (options, value);
        if (! result.ok())
            return result;
    }

    // Help and version skip the checks on paths and combinations, so "--help in.wav" still prints
    // the help. An error in any word has already returned above and wins over both.
    if (options.showHelp || options.showVersion)
        return result;

    if (positional.size() > 2)
    {
        result.error = "too many arguments: expected INPUT.wav OUTPUT.wav, got '" + positional[2] + "' as well";
        return result;
    }

    // One path alone is an error even beside an option such as --write-state: INPUT and OUTPUT
    // come together or not at all.
    if (positional.size() == 1)
    {
        result.error = "missing OUTPUT.wav after '" + positional[0] + "'";
        return result;
    }

    if (positional.size() == 2)
    {
        if (result.error = folderProblem ("OUTPUT", positional[1]); ! result.ok())
            return result;
        // Both files are set together. rendersAudio() looks only at inputFile, and RenderSession
        // relies on that when it reads outputFile without testing it.
        options.inputFile = pathFrom (positional[0]);
        options.outputFile = pathFrom (positional[1]);
    }
    else if (options.needsAudioFiles())
    {
        result.error = "missing INPUT.wav and OUTPUT.wav (see --help)";
        return result;
    }

    // Has to come after the paths are stored, because it asks rendersAudio().
    result.error = checkRenderOnlyOptions (options);
    return result;
}

juce::String renderVersion()
{
    // Ends in its own newline, as main prints the text unchanged.
    return juce::String ("halvorn-render ") + HALVORN_VERSION + "\n";
}

// The option list comes from the table, so a new row appears here by itself; the paragraphs around
// it are written by hand.
juce::String renderUsage()
{
    juce::String text;
    text << "usage: halvorn-render [options] INPUT.wav OUTPUT.wav\n"
         << "Puts a WAV or AIFF file through the cabinet simulator as a host would.\n"
         << "INPUT is " << InputAudio::readable << "; OUTPUT has 2 channels\n"
         << "of 32-bit float WAV at INPUT's sample rate. An OUTPUT ending in / (a folder) is refused.\n\n"
         << "options:\n";

    for (const auto& spec : optionTable())
    {
        auto left = juce::String (spec.name);
        if (spec.valueName != nullptr)
            left << " " << spec.valueName;
        // Two spaces and a field of 24 put each help text at column 26. paddedRight does not cut,
        // so a longer name and value would push its help out of line.
        text << "  " << left.paddedRight (' ', 24) << spec.help << "\n";
    }

    // The rates, accepted words and exit statuses below are plain text, not taken from the
    // constants the program uses, so a change to those must be repeated here.
    text << "\nWith --write-state, --response, --export-ir, --list-params or --list-presets alone, INPUT and OUTPUT may be left out.\n"
         << "--response and --export-ir alone prepare the processor for mono input at 48000 Hz; with INPUT, at\n"
         << "INPUT's rate and channel count. The exported IR has one channel per output: for mono input, each\n"
         << "output channel is the input convolved with that channel.\n"
         << "--set values must lie in the parameter's range; the editor's rules follow each one (selecting\n"
         << "a model, room or solo switches the others of its group off; a microphone's distance is kept\n"
         << "to what its model was recorded at), and every value they change is reported on stderr.\n"
         << "Switches take 0, 1, Off or On; stepped parameters their number or the word --list-params shows.\n"
         << "A render that ends early (an error, SIGINT, SIGTERM, SIGHUP) leaves its targets as they were and no\n"
         << "temporary file; a closed standard output (| head) does not stop a render into a file.\n"
         << "Exit status: 0 done, 1 the render failed, 2 a bad command line, 129/130/143 ended by SIGHUP/SIGINT/SIGTERM.\n";
    return text;
}
