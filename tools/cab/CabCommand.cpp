#include "CabCommand.h"

#include "CabAudioFiles.h"
#include "ExponentialSweep.h"
#include "LibrarySlot.h"
#include "SweepDeconvolver.h"

#include "ir_library/IrResampler.h"

#include <cmath>
#include <map>

namespace halvorn::cab
{
namespace
{
constexpr int done = 0, failed = 1, badCommandLine = 2;

const char* const usageText =
    "usage: halvorn-cab sweep OUT.wav [--rate R] [--seconds S] [--level DB] [--replace]\n"
    "       halvorn-cab deconvolve --sweep SWEEP.wav RECORDING.wav IR.wav [--max-seconds S] [--replace]\n"
    "       halvorn-cab import IR.wav --mic 1|2|room --model NAME [--position P] [--distance D] --presence N\n"
    "                          [--ts] [--room live|dead|1|2] [--library DIR] [--replace] [--align SLOT_FILE]\n";

/** A command line split into options (with or without a value) and plain arguments. */
struct Arguments
{
    std::map<juce::String, juce::String> values;
    juce::StringArray switches;
    juce::StringArray plain;

    bool has (const juce::String& name) const { return values.count (name) > 0; }
    juce::String get (const juce::String& name) const { return has (name) ? values.at (name) : juce::String(); }
};

/** Splits `arguments` by the options the command knows; the error names the first word that does not fit. */
bool split (const juce::StringArray& arguments, const juce::StringArray& withValue, const juce::StringArray& flags,
            Arguments& result, juce::String& error)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& word = arguments[i];
        if (withValue.contains (word))
        {
            if (i + 1 >= arguments.size())
            {
                error = word + " needs a value";
                return false;
            }
            if (result.has (word))
            {
                error = word + " is given twice";
                return false;
            }
            result.values[word] = arguments[++i];
        }
        else if (flags.contains (word))
            result.switches.addIfNotAlreadyThere (word);
        else if (word.startsWith ("-") && word.length() > 1)
        {
            error = "unknown option " + word;
            return false;
        }
        else
            result.plain.add (word);
    }
    return true;
}

bool parseNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
        return false;
    value = t.getDoubleValue();
    return std::isfinite (value);
}

juce::File fileFrom (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

class Command
{
public:
    Command (const juce::File& folder, juce::OutputStream& out, juce::OutputStream& err)
        : executableFolder (folder), output (out), errors (err) {}

    int usage (const juce::String& problem)
    {
        errors << "halvorn-cab: " << problem << " (halvorn-cab --help shows the usage)\n";
        return badCommandLine;
    }

    int failure (const juce::String& problem)
    {
        errors << "halvorn-cab: " << problem << "\n";
        return failed;
    }

    int sweep (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--rate", "--seconds", "--level" }, { "--replace" }, a, error))
            return usage (error);
        if (a.plain.size() != 1)
            return usage ("sweep needs exactly one output file");

        SweepParameters p;
        for (auto [option, target] : { std::pair { "--rate", &p.sampleRate }, { "--seconds", &p.seconds }, { "--level", &p.levelDb } })
            if (a.has (option) && ! parseNumber (a.get (option), *target))
                return usage (juce::String (option) + " needs a number, not '" + a.get (option) + "'");
        p.endHz = juce::jmin (p.endHz, 0.45 * p.sampleRate);
        if (auto problem = p.problem(); problem.isNotEmpty())
            return usage (problem);

        const auto target = fileFrom (a.plain[0]);
        if (! target.hasFileExtension ("wav"))
            return usage ("the sweep is written as WAV: its name must end in .wav");

        FileSetWriter writer (a.switches.contains ("--replace"));
        AudioFileToWrite file { target, makeSweep (p), p.sampleRate, false, {} };
        file.metadata.set (sweepMetadataKey(), p.describe());
        if (auto problem = writer.add (file); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = writer.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "wrote " << target.getFullPathName() << ": " << juce::String (p.seconds) << " s sweep "
               << juce::String (p.startHz) << " Hz to " << juce::String (p.endHz) << " Hz at " << juce::String (p.levelDb)
               << " dBFS, " << juce::String ((int) p.sampleRate) << " Hz\n";
        return done;
    }

    int deconvolve (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--sweep", "--max-seconds" }, { "--replace" }, a, error))
            return usage (error);
        if (! a.has ("--sweep"))
            return usage ("deconvolve needs --sweep SWEEP.wav");
        if (a.plain.size() != 2)
            return usage ("deconvolve needs a recording and an output IR file");

        DeconvolutionOptions options;
        if (a.has ("--max-seconds") && ! (parseNumber (a.get ("--max-seconds"), options.maxSeconds)
                                          && options.maxSeconds >= 0.01 && options.maxSeconds <= 20.0))
            return usage ("--max-seconds must be 0.01 to 20");

        const auto target = fileFrom (a.plain[1]);
        if (! target.hasFileExtension ("wav"))
            return usage ("the IR is written as WAV: its name must end in .wav");

        FileSetWriter writer (a.switches.contains ("--replace"));
        if (auto problem = writer.problemWith (target); problem.isNotEmpty())
            return failure (problem);

        const auto sweep = readAudioFile (fileFrom (a.get ("--sweep")), 120.0, error);
        if (! sweep)
            return failure (error);
        const auto parameters = SweepParameters::fromDescription (sweep->metadata[sweepMetadataKey()]);
        if (! parameters || parameters->sampleRate != sweep->sampleRate)
            return failure ("'" + a.get ("--sweep") + "' was not written by halvorn-cab sweep (its parameters are missing)");

        const auto recording = readAudioFile (fileFrom (a.plain[0]), 600.0, error);
        if (! recording)
            return failure (error);
        if (recording->sampleRate != sweep->sampleRate)
            return failure ("the recording is at " + juce::String (recording->sampleRate) + " Hz but the sweep at "
                            + juce::String (sweep->sampleRate) + " Hz: record at the sweep's rate");

        auto result = deconvolveSweep (sweep->audio, *parameters, recording->audio, options);
        if (result.error.isNotEmpty())
            return failure (result.error);

        if (auto problem = writer.add ({ target, result.ir, recording->sampleRate, true, {} }); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = writer.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "wrote " << target.getFullPathName() << ": " << result.ir.getNumChannels() << " channel(s), "
               << juce::String (1000.0 * result.ir.getNumSamples() / recording->sampleRate, 1) << " ms, onset at "
               << juce::String (1000.0 * result.onsetInRecording / recording->sampleRate, 2) << " ms, noise floor "
               << juce::String (result.noiseFloorDb, 1) << " dB below the peak\n";
        return done;
    }

    int import (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--mic", "--model", "--position", "--distance", "--presence", "--room", "--library", "--align" },
                     { "--ts", "--replace" }, a, error))
            return usage (error);
        if (a.plain.size() != 1)
            return usage ("import needs exactly one IR file");
        for (const auto* required : { "--mic", "--model", "--presence" })
            if (! a.has (required))
                return usage ("import needs " + juce::String (required));

        const SlotChoice choice { a.get ("--mic"), a.get ("--model"), a.get ("--position"), a.get ("--distance"),
                                  a.get ("--presence"), a.switches.contains ("--ts"), a.get ("--room") };
        const auto name = slotFileName (choice, error);
        if (! name)
            return usage (error);

        const auto library = a.has ("--library") ? fileFrom (a.get ("--library"))
                                                 : executableFolder.getChildFile ("IRs_Halvorn");
        if (! library.isDirectory())
            return failure ("the IR library folder '" + library.getFullPathName() + "' does not exist");

        FileSetWriter writer (a.switches.contains ("--replace"));
        for (int r = 0; r < numLibraryRates; ++r)
            if (auto problem = writer.problemWith (library.getChildFile (juce::String (libraryRates()[r])).getChildFile (*name));
                problem.isNotEmpty())
                return failure (problem);

        const auto source = readAudioFile (fileFrom (a.plain[0]), 20.0, error);
        if (! source)
            return failure (error);

        std::vector<AudioFileToWrite> files;
        for (int r = 0; r < numLibraryRates; ++r)
        {
            const int rate = libraryRates()[r];
            const auto folder = library.getChildFile (juce::String (rate));
            auto converted = source->sampleRate == rate ? std::optional (source->audio)
                                                        : IrResampler::convert (source->audio, source->sampleRate, rate);
            if (! converted)
                return failure ("cannot resample the IR to " + juce::String (rate) + " Hz");

            if (a.has ("--align"))
            {
                const auto slot = folder.getChildFile (a.get ("--align"));
                const auto other = readAudioFile (slot, 20.0, error);
                if (! other)
                    return failure ("--align: " + error);
                *converted = shiftedToOnset (*converted, findOnset (other->audio.getReadPointer (0), other->audio.getNumSamples(), rate), rate);
            }
            files.push_back ({ folder.getChildFile (*name), std::move (*converted), (double) rate, true, {} });
        }

        for (const auto& file : files)
            if (auto problem = writer.add (file); problem.isNotEmpty())
                return failure (problem);
        if (auto problem = writer.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "imported " << *name << " into " << library.getFullPathName() << " at 44100, 48000 and 96000 Hz\n";
        return done;
    }

private:
    /** The IR moved so that its onset falls on `onset`: silence added in front, or leading samples dropped. */
    static juce::AudioBuffer<float> shiftedToOnset (const juce::AudioBuffer<float>& ir, int onset, double rate)
    {
        const int own = findOnset (ir.getReadPointer (0), ir.getNumSamples(), rate);
        const int shift = onset - own;
        const int length = ir.getNumSamples() + shift;
        if (length < 1)
            return ir;
        juce::AudioBuffer<float> shifted (ir.getNumChannels(), length);
        shifted.clear();
        for (int c = 0; c < ir.getNumChannels(); ++c)
        {
            if (shift >= 0)
                shifted.copyFrom (c, shift, ir, c, 0, ir.getNumSamples());
            else
                shifted.copyFrom (c, 0, ir, c, -shift, length);
        }
        return shifted;
    }

    juce::File executableFolder;
    juce::OutputStream& output;
    juce::OutputStream& errors;
};
} // namespace

int runCabCommand (const juce::StringArray& arguments, const juce::File& executableFolder,
                   juce::OutputStream& output, juce::OutputStream& errors)
{
    Command command (executableFolder, output, errors);
    if (arguments.isEmpty())
        return command.usage ("no command");

    const auto name = arguments[0];
    juce::StringArray rest (arguments);
    rest.remove (0);

    if (name == "-h" || name == "--help" || name == "help")
    {
        output << usageText;
        return done;
    }
    if (name == "sweep")      return command.sweep (rest);
    if (name == "deconvolve") return command.deconvolve (rest);
    if (name == "import")     return command.import (rest);
    return command.usage ("unknown command '" + name + "'");
}

} // namespace halvorn::cab
