#include "cli/RenderOptions.h"

#include "processor/ParameterTable.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
    /** Applies one option's value; returns an error text, empty when accepted. */
    using Apply = std::function<juce::String (RenderOptions&, const juce::String& value)>;

    struct OptionSpec
    {
        const char* name;
        const char* valueName; // nullptr: the option takes no value
        const char* help;
        Apply apply;
    };

    juce::File pathFrom (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    std::optional<int> wholeNumber (const juce::String& text)
    {
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return std::nullopt;
        return text.getIntValue();
    }

    std::optional<float> finiteNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return std::nullopt;

        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        const auto number = std::strtod (utf8.c_str(), &end);

        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
            return std::nullopt;
        return static_cast<float> (number);
    }

    juce::String applySetting (RenderOptions& options, const juce::String& assignment)
    {
        if (! assignment.contains ("="))
            return "--set needs NAME=VALUE, got '" + assignment + "'";

        const auto name = assignment.upToFirstOccurrenceOf ("=", false, false);
        const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);
        const auto index = ParameterTable::indexOf (name.toRawUTF8());

        if (index < 0)
            return "unknown parameter name '" + name + "' (see --list-params)";

        const auto number = finiteNumber (text);
        if (! number.has_value())
            return "value of " + name + " is not a number: '" + text + "'";

        options.settings.push_back ({ index, *number });
        return {};
    }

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
                  const auto n = wholeNumber (v);
                  if (! n.has_value() || *n < 1 || *n > 2)
                      return "channel count must be 1 or 2, got '" + v + "'";
                  o.inputChannels = *n;
                  return {};
              } },
            { "--ir-root", "DIR", "folder that holds IRs_Halvorn (default: this program's folder)",
              [] (RenderOptions& o, const juce::String& v) -> juce::String { o.irRoot = pathFrom (v); return {}; } },
            { "--state", "FILE", "restore this state file before rendering",
              [] (RenderOptions& o, const juce::String& v) -> juce::String { o.stateFile = pathFrom (v); return {}; } },
            { "--set", "NAME=VALUE", "set one parameter (repeatable, applied after --state, in order)",
              applySetting },
            { "--write-state", "FILE", "write the state (after --state and --set) to FILE",
              [] (RenderOptions& o, const juce::String& v) -> juce::String { o.writeStateFile = pathFrom (v); return {}; } },
            { "--response", "FILE.png", "draw the magnitude response of the IR sum (after --state and --set) into FILE.png",
              [] (RenderOptions& o, const juce::String& v) -> juce::String { o.responseFile = pathFrom (v); return {}; } },
            { "--list-params", nullptr, "print index, identifier and default of every parameter",
              [] (RenderOptions& o, const juce::String&) -> juce::String { o.listParams = true; return {}; } },
            { "--help", nullptr, "show this help",
              [] (RenderOptions& o, const juce::String&) -> juce::String { o.showHelp = true; return {}; } },
        };
        return table;
    }

    const OptionSpec* findOption (const juce::String& word)
    {
        for (const auto& spec : optionTable())
            if (word == spec.name)
                return &spec;
        return nullptr;
    }
}

RenderOptionsParse parseRenderOptions (const juce::StringArray& arguments)
{
    RenderOptionsParse result;
    auto& options = result.options;
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& word = arguments[i];

        if (optionsEnded || ! word.startsWith ("-") || word == "-")
        {
            positional.add (word);
            continue;
        }

        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }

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
            value = arguments[++i];
        }

        result.error = spec->apply (options, value);
        if (! result.ok())
            return result;
    }

    if (options.showHelp)
        return result;

    if (positional.size() > 2)
    {
        result.error = "too many arguments: expected INPUT.wav OUTPUT.wav, got '" + positional[2] + "' as well";
        return result;
    }

    if (positional.size() == 1)
    {
        result.error = "missing OUTPUT.wav after '" + positional[0] + "'";
        return result;
    }

    if (positional.size() == 2)
    {
        options.inputFile = pathFrom (positional[0]);
        options.outputFile = pathFrom (positional[1]);
    }
    else if (options.needsAudioFiles())
    {
        result.error = "missing INPUT.wav and OUTPUT.wav (see --help)";
    }

    return result;
}

juce::String renderUsage()
{
    juce::String text;
    text << "usage: halvorn-render [options] INPUT.wav OUTPUT.wav\n"
         << "Puts a WAV file through the cabinet simulator as a host would.\n"
         << "OUTPUT has 2 channels of 32-bit float at INPUT's sample rate.\n\n"
         << "options:\n";

    for (const auto& spec : optionTable())
    {
        auto left = juce::String (spec.name);
        if (spec.valueName != nullptr)
            left << " " << spec.valueName;
        text << "  " << left.paddedRight (' ', 24) << spec.help << "\n";
    }

    text << "\nWith --write-state, --response or --list-params alone, INPUT and OUTPUT may be left out.\n"
         << "--response alone prepares the processor for mono input at 48000 Hz; with INPUT, at INPUT's rate\n"
         << "and channel count.\n";
    return text;
}
