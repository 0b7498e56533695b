#include "CabCommand.h"

#include "CabAudioFiles.h"
#include "DeviceCapture.h"
#include "ExponentialSweep.h"
#include "LibraryImport.h"
#include "LibrarySlot.h"
#include "PackMap.h"
#include "SweepDeconvolver.h"
#include "TakeCheck.h"

#include "ir_library/IrLibraryLocation.h"

#include <cmath>
#include <map>

namespace halvorn::cab
{
namespace
{
constexpr int done = 0, failed = 1, badCommandLine = 2;

const char* const usageText =
    "usage: halvorn-cab sweep OUT.wav [--rate R] [--seconds S] [--level DB] [--replace]\n"
    "       halvorn-cab deconvolve --sweep SWEEP.wav RECORDING.wav IR.wav [--max-seconds S] [--replace] [--force]\n"
    "                          --force: write the IR even from a take too quiet, clipped, cut short or\n"
    "                          without the sweep's end (each problem is named as a warning)\n"
    "       halvorn-cab import IR.wav --mic 1|2|room --model NAME [--position P] [--distance D] --presence N\n"
    "                          [--ts] [--room live|dead|1|2] [--library DIR] [--replace] [--align SLOT_FILE]\n"
    "       halvorn-cab import-pack MAP.csv [--library DIR] [--replace] [--align SLOT_FILE]\n"
    "                          MAP.csv: a header line file,mic,model,position,distance,presence,ts,room\n"
    "                          then one IR per line (paths from the map's folder; empty cells: not given)\n"
    "       halvorn-cab capture --mic 1|2|room --model NAME [--position P] [--distance D] --presence N [--ts]\n"
    "                          [--room R] [--library DIR] [--replace] [--align SLOT_FILE]\n"
    "                          [--rate R] [--seconds S] [--level DB] [--device-type jack|alsa]\n"
    "                          [--input DEVICE] [--output DEVICE] [--input-channel N] [--output-channel N]\n"
    "                          [--keep-recording FILE.wav]\n"
    "       halvorn-cab capture --list-devices\n"
    "       halvorn-cab restore SLOT_FILE [--library DIR]\n"
    "                          puts back, at every rate, the file the slot held before its first replacement\n"
    "                          (kept as SLOT_FILE.orig; the file replaced last is kept as SLOT_FILE.bak)\n"
    "       halvorn-cab --version | --help\n";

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
        if (auto problem = sweepParametersFrom (a, p); problem.isNotEmpty())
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
        if (! split (arguments, { "--sweep", "--max-seconds" }, { "--replace", "--force" }, a, error))
            return usage (error);
        if (! a.has ("--sweep"))
            return usage ("deconvolve needs --sweep SWEEP.wav");
        if (a.plain.size() != 2)
            return usage ("deconvolve needs a recording and an output IR file");

        DeconvolutionOptions options;
        if (a.has ("--max-seconds") && ! (parseNumber (a.get ("--max-seconds"), options.maxSeconds) && options.maxSeconds >= 0.01 && options.maxSeconds <= 20.0))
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
        const auto problems = problemsWithTake (recording->audio, *parameters, sweep->audio, onsetOf (result));
        if (refusesTake (problems, a.switches.contains ("--force"), true))
            return failed;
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
        if (! split (arguments, slotOptions(), { "--ts", "--replace" }, a, error))
            return usage (error);
        if (a.plain.size() != 1)
            return usage ("import needs exactly one IR file");
        if (auto problem = missingSlotOption (a); problem.isNotEmpty())
            return usage ("import needs " + problem);

        const auto name = slotFileName (slotChoiceFrom (a), error);
        if (! name)
            return usage (error);

        auto library = libraryImportFrom (a);
        if (auto problem = library.problemWithLibrary(); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = library.problemWithSlot (*name); problem.isNotEmpty())
            return failure (problem);

        const auto source = readAudioFile (fileFrom (a.plain[0]), 20.0, error);
        if (! source)
            return failure (error);
        if (auto problem = library.add (*name, *source); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = library.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "imported " << *name << " into " << library.folder().getFullPathName() << " at 44100, 48000 and 96000 Hz\n";
        printNotes (library);
        return done;
    }

    int importPack (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--library", "--align" }, { "--replace" }, a, error))
            return usage (error);
        if (a.plain.size() != 1)
            return usage ("import-pack needs exactly one map file (CSV)");

        auto library = libraryImportFrom (a);
        if (auto problem = library.problemWithLibrary(); problem.isNotEmpty())
            return failure (problem);

        const auto mapFile = fileFrom (a.plain[0]);
        const auto map = PackMap::read (mapFile);
        const auto where = mapFile.getFileName() + " ";
        juce::StringArray problems;
        for (const auto& p : map.problems)
            problems.add (where + p);

        // Every line is checked, and every bad one reported, before the first file is written.
        struct Checked
        {
            juce::String slot;
            AudioFileContents ir;
        };
        std::vector<Checked> checked;
        std::map<juce::String, int> firstLineOf;
        for (const auto& entry : map.entries)
        {
            const auto line = where + "line " + juce::String (entry.lineNumber) + ": ";
            const auto name = slotFileName (entry.choice, error);
            if (! name)
            {
                problems.add (line + error);
                continue;
            }
            if (const auto earlier = firstLineOf.find (*name); earlier != firstLineOf.end())
            {
                problems.add (line + *name + " is already given on line " + juce::String (earlier->second));
                continue;
            }
            firstLineOf[*name] = entry.lineNumber;
            if (auto problem = library.problemWithSlot (*name); problem.isNotEmpty())
            {
                problems.add (line + problem);
                continue;
            }
            auto source = readAudioFile (entry.file, 20.0, error);
            if (! source)
            {
                problems.add (line + error);
                continue;
            }
            checked.push_back ({ *name, std::move (*source) });
        }
        if (! problems.isEmpty())
        {
            for (const auto& p : problems)
                errors << "halvorn-cab: " << p << "\n";
            return failure ("nothing was imported: " + juce::String (problems.size()) + " problem(s) in " + mapFile.getFullPathName());
        }

        for (const auto& c : checked)
            if (auto problem = library.add (c.slot, c.ir); problem.isNotEmpty())
                return failure (problem);
        if (auto problem = library.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "imported " << (int) checked.size() << " IRs into " << library.folder().getFullPathName()
               << " at 44100, 48000 and 96000 Hz\n";
        printNotes (library);
        return done;
    }

    int capture (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        auto withValue = slotOptions();
        withValue.addArray ({ "--rate", "--seconds", "--level", "--device-type", "--input", "--output", "--input-channel",
                              "--output-channel", "--keep-recording" });
        if (! split (arguments, withValue, { "--ts", "--replace", "--list-devices" }, a, error))
            return usage (error);
        if (a.switches.contains ("--list-devices"))
        {
            output << describeAudioDevices();
            return done;
        }
        if (! a.plain.isEmpty())
            return usage ("capture takes no file, only options (unexpected '" + a.plain[0] + "')");
        if (auto problem = missingSlotOption (a); problem.isNotEmpty())
            return usage ("capture needs " + problem);

        SweepParameters sweepParameters;
        if (auto problem = sweepParametersFrom (a, sweepParameters); problem.isNotEmpty())
            return usage (problem);

        DeviceChoice device { a.get ("--device-type").toLowerCase(), a.get ("--input"), a.get ("--output") };
        if (device.type.isNotEmpty() && device.type != "jack" && device.type != "alsa")
            return usage ("--device-type must be jack or alsa, not '" + a.get ("--device-type") + "'");
        for (auto [option, target] : { std::pair { "--input-channel", &device.inputChannel }, { "--output-channel", &device.outputChannel } })
            if (a.has (option))
            {
                const auto text = a.get (option).trim();
                *target = text.getIntValue();
                if (! text.containsOnly ("0123456789") || text.isEmpty() || *target < 1 || *target > 256)
                    return usage (juce::String (option) + " needs a channel number from 1, not '" + a.get (option) + "'");
            }

        const auto keep = a.has ("--keep-recording") ? fileFrom (a.get ("--keep-recording")) : juce::File();
        if (keep != juce::File() && ! keep.hasFileExtension ("wav"))
            return usage ("the recording is written as WAV: its name must end in .wav");

        // The slot is checked before anything plays: nobody should sit through a sweep to learn it cannot be written.
        const auto name = slotFileName (slotChoiceFrom (a), error);
        if (! name)
            return usage (error);
        auto library = libraryImportFrom (a);
        if (auto problem = library.problemWithLibrary(); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = library.problemWithSlot (*name); problem.isNotEmpty())
            return failure (problem);
        if (keep != juce::File())
            if (auto problem = library.problemWithOther (keep); problem.isNotEmpty())
                return failure (problem);

        DeviceCapture capture;
        if (auto problem = capture.open (device, sweepParameters.sampleRate); problem.isNotEmpty())
            return failure (problem);

        const auto sweep = makeSweep (sweepParameters);
        // The tail of the sweep is kept for the ring; this much more covers the device's round trip.
        const int recordSamples = sweep.getNumSamples() + (int) (0.5 * sweepParameters.sampleRate);
        juce::AudioBuffer<float> recording;
        errors << "capturing through " << capture.describe() << " (Ctrl-C stops; nothing is written then)\n";
        const ScopedInterruptCatcher interrupt;
        juce::String shown;
        const auto played = capture.playAndRecord (sweep, recordSamples, [&] (const DeviceCapture::Progress& p)
        {
            // Rewritten in place; only when it changes, so that a log of it stays short.
            const auto line = juce::String ((int) (100.0 * p.fraction)).paddedLeft (' ', 3) + "%  input peak " + levelText (p.inputPeak);
            if (line != shown)
            {
                errors << "\r" << line << "   ";
                errors.flush();
                shown = line;
            }
            return ! interrupt.interrupted();
        }, recording);
        errors << "\n";
        if (played.interrupted)
            return failure ("the capture was interrupted; nothing was written");
        if (played.error.isNotEmpty())
            return failure (played.error + "; nothing was written");

        auto result = deconvolveSweep (sweep, sweepParameters, recording);
        // The take's own problems come first: a silent take is too quiet before it is undeconvolvable.
        if (refusesTake (problemsWithTake (recording, sweepParameters, sweep, onsetOf (result)), false, false))
            return failed;
        if (result.error.isNotEmpty())
            return failure (result.error);
        if (auto problem = library.add (*name, { result.ir, sweepParameters.sampleRate, {} }); problem.isNotEmpty())
            return failure (problem);
        if (keep != juce::File())
            if (auto problem = library.addOther ({ keep, recording, sweepParameters.sampleRate, true, {} }); problem.isNotEmpty())
                return failure (problem);
        // A Ctrl-C while the IR was being made still counts: the temporary files go with `library`.
        if (interrupt.interrupted())
            return failure ("the capture was interrupted; nothing was written");
        if (auto problem = library.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "captured " << *name << " into " << library.folder().getFullPathName() << " at 44100, 48000 and 96000 Hz: "
               << juce::String (1000.0 * result.ir.getNumSamples() / sweepParameters.sampleRate, 1) << " ms, input peak "
               << levelText (recording.getMagnitude (0, 0, recording.getNumSamples())) << ", noise floor "
               << juce::String (result.noiseFloorDb, 1) << " dB below the peak\n";
        return done;
    }

    int restore (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--library" }, {}, a, error))
            return usage (error);
        if (a.plain.size() != 1)
            return usage ("restore needs exactly one slot file name (as in the library, e.g. 57_grill_cap_pres_3.wav)");

        const auto slot = a.plain[0];
        if (slot.containsAnyOf ("/\\") || slot.startsWith (".") || ! slot.endsWithIgnoreCase (".wav"))
            return usage ("'" + slot + "' is not a slot file name (a name such as 57_grill_cap_pres_3.wav, without a folder)");

        const auto import = libraryImportFrom (a);
        if (auto problem = import.problemWithLibrary(); problem.isNotEmpty())
            return failure (problem);
        const auto& library = import.folder();

        // Everything restored lands together; what each slot holds now is kept as its .bak.
        StagedFileSet files (true);
        juce::StringArray restored;
        for (int i = 0; i < numLibraryRates; ++i)
        {
            const auto rate = libraryRates()[i];
            const auto target = library.getChildFile (juce::String (rate)).getChildFile (slot);
            const auto original = originalBackupFor (target);
            if (! original.existsAsFile())
                continue;

            juce::MemoryBlock content;
            if (! original.loadFileAsData (content))
                return failure ("cannot read '" + original.getFullPathName() + "'");
            auto* const staged = files.add (target, error);
            if (staged == nullptr)
                return failure (error);
            if (! staged->stage (content))
                return failure ("cannot write '" + target.getFullPathName() + "': " + staged->getProblem());
            restored.add (juce::String (rate));
        }

        if (restored.isEmpty())
            return failure ("nothing to restore: " + slot + " in '" + library.getFullPathName()
                            + "' has never been replaced (no " + slot + ".orig in any rate folder)");
        if (auto problem = files.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "restored " << slot << " in " << library.getFullPathName() << " at " << restored.joinIntoString (", ")
               << " Hz from its .orig; what it held is kept as " << slot << ".bak\n";
        return done;
    }

private:
    static juce::StringArray slotOptions()
    {
        return { "--mic", "--model", "--position", "--distance", "--presence", "--room", "--library", "--align" };
    }

    static juce::String missingSlotOption (const Arguments& a)
    {
        for (const auto* required : { "--mic", "--model", "--presence" })
            if (! a.has (required))
                return required;
        return {};
    }

    static SlotChoice slotChoiceFrom (const Arguments& a)
    {
        return { a.get ("--mic"), a.get ("--model"), a.get ("--position"), a.get ("--distance"),
                 a.get ("--presence"), a.switches.contains ("--ts"), a.get ("--room") };
    }

    void printNotes (const LibraryImport& library)
    {
        for (const auto& note : library.getNotes())
            output << "note: " << note << "\n";
    }

    LibraryImport libraryImportFrom (const Arguments& a) const
    {
        // The folder holding IRs_Halvorn (the renderer's --ir-root) is taken too.
        // By default the library every format reads: an install links the
        // program's, the plug-ins' and the application's IRs_Halvorn to one
        // folder, named here as it is so that messages show where files go.
        return { a.has ("--library") ? IrLibraryLocation::libraryFrom (fileFrom (a.get ("--library")))
                                     : IrLibraryLocation::resolved (executableFolder.getChildFile ("IRs_Halvorn")),
                 a.switches.contains ("--replace"), a.get ("--align") };
    }

    /** The sweep asked for by --rate, --seconds and --level; a usage problem or empty. */
    static juce::String sweepParametersFrom (const Arguments& a, SweepParameters& p)
    {
        for (auto [option, target] : { std::pair { "--rate", &p.sampleRate }, { "--seconds", &p.seconds }, { "--level", &p.levelDb } })
            if (a.has (option) && ! parseNumber (a.get (option), *target))
                return juce::String (option) + " needs a number, not '" + a.get (option) + "'";
        p.endHz = juce::jmin (p.endHz, 0.45 * p.sampleRate);
        return p.problem();
    }

    static std::optional<int> onsetOf (const DeconvolutionResult& result)
    {
        return result.error.isEmpty() ? std::optional (result.onsetInRecording) : std::nullopt;
    }

    /** Names each problem of a take on its own line. Unforced, the take is refused (true) and the last
        line says nothing was written (and, where the command has it, that --force would write it);
        forced, each is a warning and the work goes on (false). */
    bool refusesTake (const juce::StringArray& problems, bool force, bool commandHasForce)
    {
        const juce::String refusal = commandHasForce ? "; nothing was written (--force writes it anyway)" : "; nothing was written";
        for (int i = 0; i < problems.size(); ++i)
        {
            if (force)
                errors << "halvorn-cab: warning: " << problems[i] << "; written anyway (--force)\n";
            else
                errors << "halvorn-cab: " << problems[i] << (i + 1 == problems.size() ? refusal : juce::String()) << "\n";
        }
        return ! force && ! problems.isEmpty();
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

    const auto& name = arguments[0];
    juce::StringArray rest (arguments);
    rest.remove (0);

    if (name == "-h" || name == "--help" || name == "help")
    {
        output << usageText;
        return done;
    }
    if (name == "--version")
    {
        output << "halvorn-cab " << HALVORN_VERSION << "\n";
        return done;
    }
    if (name == "sweep") return command.sweep (rest);
    if (name == "deconvolve") return command.deconvolve (rest);
    if (name == "import") return command.import (rest);
    if (name == "import-pack") return command.importPack (rest);
    if (name == "capture") return command.capture (rest);
    if (name == "restore") return command.restore (rest);
    return command.usage ("unknown command '" + name + "'");
}

} // namespace halvorn::cab
