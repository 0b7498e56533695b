/*
 * Implements the command line of the cabinet tool: runCabCommand() picks a Command method by the
 * first word, and that method splits the rest into options, checks them, does the work and returns
 * an exit code. The commands that write check options, library and target before they read audio
 * or play anything, and put files in place as their last step. Helpers report a problem as text,
 * empty meaning none, which the method turns into usage() or failure(). Results go to one stream,
 * and errors, warnings and progress to another.
 */
#include "CabCommand.h"

#include "CabAudioFiles.h"
#include "DeviceCapture.h"
#include "ExponentialSweep.h"
#include "IrSampleCheck.h"
#include "LibraryImport.h"
#include "LibrarySlot.h"
#include "PackMap.h"
#include "SweepDeconvolver.h"
#include "TakeCheck.h"

#include "SlotHistory.h"
#include "UserInstallMigration.h"

#include "ir_library/IrLibraryLocation.h"
#include "ir_library/IrSearchPath.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <unistd.h>

namespace halvorn::cab
{
namespace
{
// The exit codes: badCommandLine is for words that make no valid request, failed for a valid
// request that could not be carried out. A restore that finds nothing to change still counts as
// done.
constexpr int done = 0, failed = 1, badCommandLine = 2;

// The parser does not read this text: the options a command accepts are the lists it passes to
// split(), so a new option has to be added in both places.
const char* const usageText =
    "usage: halvorn-cab sweep OUT.wav [--rate R] [--seconds S] [--level DB] [--replace]\n"
    "       halvorn-cab deconvolve --sweep SWEEP.wav RECORDING.wav IR.wav [--max-seconds S] [--replace] [--force]\n"
    "                          --force: write the IR even from a take too quiet, clipped, cut short or\n"
    "                          without the sweep's end (each problem is named as a warning)\n"
    "       halvorn-cab import IR.wav --mic 1|2|room --model NAME [--position P] [--distance D] --presence N\n"
    "                          [--ts] [--room live|dead|1|2] [--library DIR | --system] [--replace] [--align SLOT_FILE]\n"
    "       halvorn-cab import-pack MAP.csv [--library DIR | --system] [--replace] [--align SLOT_FILE]\n"
    "                          MAP.csv: a header line file,mic,model,position,distance,presence,ts,room\n"
    "                          then one IR per line (paths from the map's folder; empty cells: not given)\n"
    "       halvorn-cab capture --mic 1|2|room --model NAME [--position P] [--distance D] --presence N [--ts]\n"
    "                          [--room R] [--library DIR | --system] [--replace] [--align SLOT_FILE]\n"
    "                          [--rate R] [--seconds S] [--level DB] [--device-type jack|alsa]\n"
    "                          [--input DEVICE] [--output DEVICE] [--input-channel N] [--output-channel N]\n"
    "                          [--keep-recording FILE.wav]\n"
    "       halvorn-cab capture --list-devices\n"
    "       halvorn-cab restore SLOT_FILE [--to K] [--library DIR | --system]\n"
    "                          takes your own IR out of the slot at every rate, so that the factory file plays\n"
    "                          again, and keeps it in the history; --to K puts back the history's entry K\n"
    "       halvorn-cab history SLOT_FILE [--library DIR | --system]\n"
    "                          lists, numbered and dated, every IR the slot held\n"
    "       halvorn-cab list [--library DIR | --system]\n"
    "                          shows which slots hold your own IRs, and where\n"
    "       halvorn-cab --version | --help\n"
    "\n"
    "Your own IRs are written into $HALVORN_USER_IRS, else $XDG_DATA_HOME/halvorn/own-IRs (by default\n"
    "~/.local/share/halvorn/own-IRs); --system writes the ones for every user of the machine instead,\n"
    "$HALVORN_SYSTEM_IRS, else /var/lib/halvorn/own-IRs. Every format reads a slot from your own IRs first,\n"
    "then from the system-wide ones, then from the factory library, which is never written. --library DIR\n"
    "names any other library: a folder named IRs_Halvorn or holding rate folders is the library itself, any\n"
    "other folder is the one holding IRs_Halvorn (created when missing).\n";

/** A command line split into options (with or without a value) and plain arguments. */
struct Arguments
{
    // Keys keep their dashes, as in "--rate". An option that was not given is absent here, and
    // get() then returns an empty string; has() tells that from an option given an empty value.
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
    // The word after a value option is taken as its value whatever it looks like, so "--level -6"
    // works although -6 begins with a dash. A lone "-" passes as a plain argument, and a repeated
    // switch is stored once, whereas a repeated value option is an error because it is unclear
    // which value counts.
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
            // Stepping i here keeps the value from being looked at again as a word of its own.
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

// The character test comes first because getDoubleValue() reads as far as it can: "12s" would pass
// as 12, and words such as "nan" are kept out as well. `value` is left untouched when that test
// fails, but not when the number turns out not to be finite.
bool parseNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
        return false;
    value = t.getDoubleValue();
    return std::isfinite (value);
}

// A relative path is taken from the folder the user stands in, not from the program's; an absolute
// path is used as it is.
juce::File fileFrom (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Holds what the commands share: the program's folder and the two streams. Each command method
// takes the words after the command's name and returns an exit code, and the private helpers below
// turn options into slot choices, libraries and sweep parameters.
class Command
{
public:
    Command (const juce::File& folder, juce::OutputStream& out, juce::OutputStream& err)
        : executableFolder (folder), output (out), errors (err) {}

    // Prints the problem and returns the code, so that a command can leave with "return usage
    // (...)". failure() does the same for the other code, without the pointer to the help.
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

    // Writes the sweep that deconvolve later needs as its reference. Options and file name are
    // settled first, so a bad command line ends before a sample is computed.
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
        // The `false` selects 24-bit integer samples. The parameters travel in the file's
        // metadata, from which deconvolve rebuilds them; a sweep file without that entry is
        // refused there.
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

    // Turns a recorded sweep into an IR file. Two checks stand between the deconvolution and the
    // writing: the take's own problems, which --force reduces to warnings, and an error of the
    // deconvolution itself, which --force cannot lift because there is then no IR to write.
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
        // Without --max-seconds the options keep their own default. The range is tested only after
        // the number has parsed, so 0.01 and 20 are accepted and "abc" never reaches the
        // comparison.
        if (a.has ("--max-seconds") && ! (parseNumber (a.get ("--max-seconds"), options.maxSeconds) && options.maxSeconds >= 0.01 && options.maxSeconds <= 20.0))
            return usage ("--max-seconds must be 0.01 to 20");

        const auto target = fileFrom (a.plain[1]);
        if (! target.hasFileExtension ("wav"))
            return usage ("the IR is written as WAV: its name must end in .wav");

        FileSetWriter writer (a.switches.contains ("--replace"));
        // writer.add() comes after the reading and the deconvolution; asking now reports a target
        // that cannot be written before that work is spent.
        if (auto problem = writer.problemWith (target); problem.isNotEmpty())
            return failure (problem);

        const auto sweep = readAudioFile (fileFrom (a.get ("--sweep")), 120.0, error);
        if (! sweep)
            return failure (error);
        const auto parameters = SweepParameters::fromDescription (sweep->metadata[sweepMetadataKey()]);
        // The rates are compared too, because a sweep converted to another rate may keep its
        // metadata: parameters that say 48000 Hz in a file at 44100 Hz no longer describe its
        // samples.
        if (! parameters || parameters->sampleRate != sweep->sampleRate)
            return failure ("'" + a.get ("--sweep") + "' was not written by halvorn-cab sweep (its parameters are missing)");

        const auto recording = readAudioFile (fileFrom (a.plain[0]), 600.0, error);
        if (! recording)
            return failure (error);
        // Sweep and recording are compared sample by sample, so the rates must match exactly;
        // nothing is resampled here.
        if (recording->sampleRate != sweep->sampleRate)
            return failure ("the recording is at " + juce::String (recording->sampleRate) + " Hz but the sweep at "
                            + juce::String (sweep->sampleRate) + " Hz: record at the sweep's rate");

        auto result = deconvolveSweep (sweep->audio, *parameters, recording->audio, options);
        // The take is judged even when the deconvolution failed, then without an onset. Its
        // problems are printed before result.error, since a take that is too quiet or clipped
        // explains more than the error that follows from it.
        const auto problems = problemsWithTake (recording->audio, *parameters, sweep->audio, onsetOf (result));
        if (refusesTake (problems, a.switches.contains ("--force"), true))
            return failed;
        if (result.error.isNotEmpty())
            return failure (result.error);

        // The `true` selects 32-bit float, unlike the sweep.
        if (auto problem = writer.add ({ target, result.ir, recording->sampleRate, true, {} }); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = writer.commit(); problem.isNotEmpty())
            return failure (problem);

        // Sample counts become milliseconds at the recording's rate: 4800 samples at 48000 Hz
        // print as 100.0 ms.
        output << "wrote " << target.getFullPathName() << ": " << result.ir.getNumChannels() << " channel(s), "
               << juce::String (1000.0 * result.ir.getNumSamples() / recording->sampleRate, 1) << " ms, onset at "
               << juce::String (1000.0 * result.onsetInRecording / recording->sampleRate, 2) << " ms, noise floor "
               << juce::String (result.noiseFloorDb, 1) << " dB below the peak\n";
        return done;
    }

    // Puts one IR file into a slot. The slot's name is worked out before the library is chosen,
    // because choosing may create the folder: a wrong microphone or position then leaves no empty
    // library behind.
    int import (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, slotOptions(), { "--ts", "--replace", "--system" }, a, error))
            return usage (error);
        if (a.plain.size() != 1)
            return usage ("import needs exactly one IR file");
        if (auto problem = missingSlotOption (a); problem.isNotEmpty())
            return usage ("import needs " + problem);

        const auto name = slotFileName (slotChoiceFrom (a), error);
        if (! name)
            return usage (error);

        juce::File folder;
        if (auto problem = chooseLibrary (a, true, folder); problem.isNotEmpty())
            return failure (problem);
        auto library = libraryImportFrom (a, folder);
        // Library and slot are asked about before the source is read, so a refusal costs no
        // decoding. The IR itself is checked next, and library.add() and commit() come last.
        if (auto problem = library.problemWithLibrary(); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = library.problemWithSlot (*name); problem.isNotEmpty())
            return failure (problem);

        const auto source = readAudioFile (fileFrom (a.plain[0]), 20.0, error);
        if (! source)
            return failure (error);
        if (refusesIr (a.plain[0], source->audio))
            return failed;
        if (auto problem = library.add (*name, *source); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = library.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "imported " << *name << " into " << library.folder().getFullPathName() << " at 44100, 48000 and 96000 Hz\n";
        printNotes (library);
        return done;
    }

    // Imports the IRs a map file lists, in two passes. The first reads and checks each entry and
    // gathers the problems; the second runs only when there were none, so one bad line stops the
    // whole pack and the user sees the problems together instead of one per attempt.
    int importPack (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--library", "--align" }, { "--replace", "--system" }, a, error))
            return usage (error);
        if (a.plain.size() != 1)
            return usage ("import-pack needs exactly one map file (CSV)");

        juce::File folder;
        if (auto problem = chooseLibrary (a, true, folder); problem.isNotEmpty())
            return failure (problem);
        auto library = libraryImportFrom (a, folder);
        if (auto problem = library.problemWithLibrary(); problem.isNotEmpty())
            return failure (problem);

        const auto mapFile = fileFrom (a.plain[0]);
        const auto map = PackMap::read (mapFile);
        const auto where = mapFile.getFileName() + " ";
        juce::StringArray problems;
        // Lines the map reader could not make sense of count like the ones found below: they too
        // stop the import.
        for (const auto& p : map.problems)
            problems.add (where + p);

        // Every line is checked, and every bad one reported, before the first file is written.
        struct Checked
        {
            juce::String slot;
            AudioFileContents ir;
        };
        // Holds the decoded audio of the accepted lines until the second pass, so the memory
        // needed grows with the pack, but no file has to be read twice.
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
            // Noted before the remaining checks, so that a later duplicate is still reported when
            // this line goes on to fail one of them.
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
            // refusesIr() is not used here because it prints at once and speaks of one IR; a
            // refusal has to join the list with its line number. A warning is printed straight
            // away, even if the pack is then refused.
            const auto verdict = checkIrSamples (source->audio);
            if (verdict.refusal.isNotEmpty())
            {
                problems.add (line + entry.file.getFileName() + ": " + verdict.refusal);
                continue;
            }
            if (verdict.warning.isNotEmpty())
                errors << "halvorn-cab: warning: " << line << entry.file.getFileName() << ": " << verdict.warning << "\n";
            checked.push_back ({ *name, std::move (*source) });
        }
        if (! problems.isEmpty())
        {
            for (const auto& p : problems)
                errors << "halvorn-cab: " << p << "\n";
            return failure ("nothing was imported: " + juce::String (problems.size()) + " problem(s) in " + mapFile.getFullPathName());
        }

        // Leaving on a failed add() skips the commit, so the IRs added before it do not reach
        // their slots either.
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

    // Plays a sweep through an audio device, records the answer, deconvolves it and puts the IR
    // into a slot. It joins what sweep, deconvolve and import do, without files in between; the
    // recording is kept as a file only on request.
    int capture (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        auto withValue = slotOptions();
        withValue.addArray ({ "--rate", "--seconds", "--level", "--device-type", "--input", "--output", "--input-channel",
                              "--output-channel", "--keep-recording" });
        if (! split (arguments, withValue, { "--ts", "--replace", "--system", "--list-devices" }, a, error))
            return usage (error);
        // Handled before the required options are checked, so that the devices can be listed
        // without naming a microphone or model.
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

        // The type is compared in lower case, so "JACK" is accepted, while the error quotes what
        // was typed. Input and output names stay empty when not given.
        DeviceChoice device { a.get ("--device-type").toLowerCase(), a.get ("--input"), a.get ("--output") };
        if (device.type.isNotEmpty() && device.type != "jack" && device.type != "alsa")
            return usage ("--device-type must be jack or alsa, not '" + a.get ("--device-type") + "'");
        // Each option is paired with the address of the field it fills; a channel that is not
        // given keeps the default of DeviceChoice.
        for (auto [option, target] : { std::pair { "--input-channel", &device.inputChannel }, { "--output-channel", &device.outputChannel } })
            if (a.has (option))
            {
                const auto text = a.get (option).trim();
                *target = text.getIntValue();
                // The empty text needs its own test, since containsOnly() is true for it. The
                // digits test refuses "2x", which getIntValue() would read as 2. Valid channels
                // are 1 to 256.
                if (! text.containsOnly ("0123456789") || text.isEmpty() || *target < 1 || *target > 256)
                    return usage (juce::String (option) + " needs a channel number from 1, not '" + a.get (option) + "'");
            }

        // An empty juce::File means that no recording is to be kept; the later steps test for it.
        const auto keep = a.has ("--keep-recording") ? fileFrom (a.get ("--keep-recording")) : juce::File();
        if (keep != juce::File() && ! keep.hasFileExtension ("wav"))
            return usage ("the recording is written as WAV: its name must end in .wav");

        // The slot is checked before anything plays: nobody should sit through a sweep to learn it cannot be written.
        const auto name = slotFileName (slotChoiceFrom (a), error);
        if (! name)
            return usage (error);
        juce::File folder;
        if (auto problem = chooseLibrary (a, true, folder); problem.isNotEmpty())
            return failure (problem);
        auto library = libraryImportFrom (a, folder);
        if (auto problem = library.problemWithLibrary(); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = library.problemWithSlot (*name); problem.isNotEmpty())
            return failure (problem);
        // The extra file is checked with the slot for the same reason: a refusal after the sweep
        // would waste the take.
        if (keep != juce::File())
            if (auto problem = library.problemWithOther (keep); problem.isNotEmpty())
                return failure (problem);

        DeviceCapture capture;
        if (auto problem = capture.open (device, sweepParameters.sampleRate); problem.isNotEmpty())
            return failure (problem);

        // The recording is longer than the sweep by half a second: 24000 samples at 48000 Hz.
        const auto sweep = makeSweep (sweepParameters);
        // The tail of the sweep is kept for the ring; this much more covers the device's round trip.
        const int recordSamples = sweep.getNumSamples() + (int) (0.5 * sweepParameters.sampleRate);
        juce::AudioBuffer<float> recording;
        errors << "capturing through " << capture.describe() << " (Ctrl-C stops; nothing is written then)\n";
        // Lives until the method returns, so that a Ctrl-C during the deconvolution or the staging
        // is also noticed, by the check just before the commit, instead of ending the program
        // midway.
        const ScopedInterruptCatcher interrupt;
        juce::String shown;
        // The callback does two jobs: it shows the progress, and its return value turns false once
        // Ctrl-C was caught, which is how the playback learns that it should stop.
        const auto played = capture.playAndRecord (sweep, recordSamples, [&] (const DeviceCapture::Progress& p)
        {
            // Rewritten in place; only when it changes, so that a log of it stays short.
            const auto line = juce::String ((int) (100.0 * p.fraction)).paddedLeft (' ', 3) + "%  input peak " + levelText (p.inputPeak);
            if (line != shown)
            {
                // The carriage return goes back to the start of the line, and the trailing spaces
                // cover what a longer text left there. The flush is needed because no line end
                // follows.
                errors << "\r" << line << "   ";
                errors.flush();
                shown = line;
            }
            return ! interrupt.interrupted();
        }, recording);
        // Ends the progress line, so that the next message does not continue it.
        errors << "\n";
        if (played.interrupted)
            return failure ("the capture was interrupted; nothing was written");
        if (played.error.isNotEmpty())
            return failure (played.error + "; nothing was written");

        // No options are passed, so the deconvolution uses its default length. In the check below
        // the first false means that problems are not forced through, the second that the message
        // does not mention --force, an option this command lacks.
        auto result = deconvolveSweep (sweep, sweepParameters, recording);
        // The take's own problems come first: a silent take is too quiet before it is undeconvolvable.
        if (refusesTake (problemsWithTake (recording, sweepParameters, sweep, onsetOf (result)), false, false))
            return failed;
        if (result.error.isNotEmpty())
            return failure (result.error);
        if (refusesIr ("the captured IR", result.ir))
            return failed;
        if (auto problem = library.add (*name, { result.ir, sweepParameters.sampleRate, {} }); problem.isNotEmpty())
            return failure (problem);
        // The recording joins the same library object as the IR, so the one commit below covers
        // both.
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

    // Without --to, takes the own IR out of the slot so that the factory file plays again; with
    // --to, puts an entry of the history back. Both ways store what the slot holds in the history
    // before a slot file is removed or replaced, so either step can be undone with another
    // restore.
    int restore (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--library", "--to" }, { "--system" }, a, error))
            return usage (error);
        juce::String slot;
        if (auto problem = slotNameFrom (a, "restore", slot); problem.isNotEmpty())
            return usage (problem);
        // Zero stands for "no --to given"; numbers typed by the user start at 1, so the two cannot
        // be confused.
        int number = 0;
        if (a.has ("--to"))
        {
            const auto text = a.get ("--to").trim();
            number = text.getIntValue();
            // At most six digits, so 999999 is the largest number and getIntValue() cannot
            // overflow.
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 6 || number < 1)
                return usage ("--to needs the number of an entry of the slot's history (halvorn-cab history " + slot + ")");
        }

        juce::File library;
        // The folder is created only for --to, which has something to write. Going back to the
        // factory file in a library that does not exist simply finds nothing held.
        if (auto problem = chooseLibrary (a, number > 0, library); problem.isNotEmpty())
            return failure (problem);
        const SlotHistory history (library, slot);
        if (auto problem = problemWithSlotName (library, slot); problem.isNotEmpty())
            return failure (problem);

        const auto held = history.ratesHeld();
        if (number == 0)
        {
            // Comes before the test for write access, so that a user without rights to the library
            // still gets this answer instead of an error.
            if (held.isEmpty())
            {
                output << slot << " already plays the factory file: the own IRs in '" << library.getFullPathName()
                       << "' hold no " << slot << "; nothing changed\n";
                return done;
            }
            // Asked first because the steps after it store an entry and then delete files; a
            // folder without write access should end the command before either begins.
            if (auto problem = problemWriting (library); problem.isNotEmpty())
                return failure (problem);
            // Must come before the deletion, which would otherwise destroy the only copy in the
            // library. A negative result means that nothing could be kept, and the slot is then
            // left as it is.
            const int kept = history.keepPresent (error);
            if (kept < 0)
                return failure (error);
            for (int rate : held)
                if (! history.slotFile (rate).deleteFile())
                    return failure ("cannot remove '" + history.slotFile (rate).getFullPathName() + "'");
            output << "restored the factory " << slot << " (your own IR is out of '" << library.getFullPathName()
                   << "' at " << ratesText (held) << " Hz): it is kept as entry " << kept
                   << " of the slot's history (halvorn-cab restore " << slot << " --to " << kept << " brings it back)\n";
            return done;
        }

        const auto entries = history.entries();
        // `entry` points into `entries`, so the list has to stay alive and unchanged while the
        // entry is used below.
        const auto entry = std::find_if (entries.begin(), entries.end(), [number] (const auto& e)
        { return e.number == number; });
        if (entry == entries.end())
            return failure (slot + " has no entry " + juce::String (number) + " in the history of '" + library.getFullPathName()
                            + "' (halvorn-cab history " + slot + " lists them)");

        // Equal means the same rates and the same bytes at each of them. A slot holding 44100 and
        // 48000 differs from an entry with 48000 alone even if that file matches. The comparison
        // spares the history a needless new entry.
        bool same = held == entry->rates;
        for (int rate : entry->rates)
            same = same && history.slotFile (rate).hasIdenticalContentTo (history.keptFile (rate, number));
        if (same)
        {
            output << slot << " in '" << library.getFullPathName() << "' already holds entry " << number
                   << " of its history; nothing changed\n";
            return done;
        }
        if (auto problem = problemWriting (library); problem.isNotEmpty())
            return failure (problem);

        // What the slot holds now joins the history before the entry takes its place.
        StagedFileSet files (true, StagedFileSet::Backups::none);
        // The entry's files are read and staged before anything else changes: if one cannot be
        // read or written, the command ends with slot and history as they were. The set may
        // replace existing files and keeps no backups of its own, because the history does that.
        for (int rate : entry->rates)
        {
            juce::MemoryBlock content;
            if (! history.keptFile (rate, number).loadFileAsData (content))
                return failure ("cannot read '" + history.keptFile (rate, number).getFullPathName() + "'");
            auto* const staged = files.add (history.slotFile (rate), error);
            if (staged == nullptr)
                return failure (error);
            if (! staged->stage (content))
                return failure ("cannot write '" + history.slotFile (rate).getFullPathName() + "': " + staged->getProblem());
        }
        // Below zero is a failure. The closing message names the entry only when the number is
        // above zero.
        const int kept = history.keepPresent (error);
        if (kept < 0)
            return failure (error);
        // Rates that the entry lacks are removed, or the slot would play two different IRs
        // depending on the rate. With 44100, 48000 and 96000 held and an entry that has 48000
        // alone, the files at 44100 and 96000 go and the one at 48000 is replaced by the commit.
        for (int rate : held)
            if (! entry->rates.contains (rate) && ! history.slotFile (rate).deleteFile())
                return failure ("cannot remove '" + history.slotFile (rate).getFullPathName() + "'");
        if (auto problem = files.commit(); problem.isNotEmpty())
            return failure (problem);

        output << "restored entry " << number << " of " << slot << "'s history into '" << library.getFullPathName() << "' at "
               << ratesText (entry->rates) << " Hz";
        if (kept > 0)
            output << "; what it held is kept as entry " << kept;
        output << "\n";
        return done;
    }

    // Only looks at the slot: the library is not created when missing, and a slot known from the
    // factory library alone shows an empty history and "the factory file".
    int showHistory (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--library" }, { "--system" }, a, error))
            return usage (error);
        juce::String slot;
        if (auto problem = slotNameFrom (a, "history", slot); problem.isNotEmpty())
            return usage (problem);
        juce::File library;
        if (auto problem = chooseLibrary (a, false, library); problem.isNotEmpty())
            return failure (problem);
        if (auto problem = problemWithSlotName (library, slot); problem.isNotEmpty())
            return failure (problem);

        const SlotHistory history (library, slot);
        const auto held = history.ratesHeld();
        output << "history of " << slot << " in '" << library.getFullPathName() << "':\n";
        const auto entries = history.entries();
        if (entries.empty())
            output << "  (empty)\n";
        for (const auto& e : entries)
            output << "  " << juce::String (e.number).paddedLeft (' ', 3) << "  " << e.date.formatted ("%Y-%m-%d %H:%M:%S")
                   << "  at " << ratesText (e.rates) << " Hz\n";
        output << "now: " << (held.isEmpty() ? "the factory file" : "your own IR, at " + ratesText (held) + " Hz") << "\n";
        return done;
    }

    // Shows one library when an option names it, and otherwise the user's and the system-wide one
    // in the order in which they are read. A library that does not exist is listed as not made yet
    // instead of being an error.
    int list (const juce::StringArray& arguments)
    {
        Arguments a;
        juce::String error;
        if (! split (arguments, { "--library" }, { "--system" }, a, error))
            return usage (error);
        if (! a.plain.isEmpty())
            return usage ("list takes no file (unexpected '" + a.plain[0] + "')");

        std::vector<std::pair<juce::String, juce::File>> libraries;
        if (a.has ("--library") || a.switches.contains ("--system"))
        {
            juce::File library;
            if (auto problem = chooseLibrary (a, false, library); problem.isNotEmpty())
                return failure (problem);
            libraries.push_back ({ "own IRs", library });
        }
        else
        {
            // chooseLibrary() does this for the other commands; this branch does not go through
            // it, and without the call imports still to be moved would be missing from the list.
            moveEarlierImports();
            libraries.push_back ({ "your own IRs, read first", IrSearchPath::userOwnIRs() });
            libraries.push_back ({ "own IRs for every user, read next", IrSearchPath::systemOwnIRs() });
        }

        for (const auto& [what, library] : libraries)
        {
            output << what << ": '" << library.getFullPathName() << "'" << (library.isDirectory() ? "" : " (not made yet)") << "\n";
            juce::StringArray slots;
            // A slot normally has a file in several rate folders, so names are gathered over the
            // folders and kept once. The rates are then asked of the slot's history object, which
            // gives one line per slot, such as "at 44100, 48000 Hz".
            for (int r = 0; r < numLibraryRates; ++r)
                for (const auto& file : library.getChildFile (juce::String (libraryRates()[r])).findChildFiles (juce::File::findFiles, false, "*.wav"))
                    slots.addIfNotAlreadyThere (file.getFileName());
            // Sorts without regard to case.
            slots.sort (true);
            if (slots.isEmpty())
                output << "  no slot\n";
            for (const auto& slot : slots)
            {
                const SlotHistory history (library, slot);
                output << "  " << slot << " at " << ratesText (history.ratesHeld()) << " Hz";
                if (const auto earlier = history.entries().size(); earlier > 0)
                    output << " (" << (int) earlier << " earlier in its history)";
                output << "\n";
            }
        }
        output << "every other slot plays the factory library '" << factoryLibrary().getFullPathName() << "'\n";
        return done;
    }

private:
    // The options with a value that import and capture have in common; capture adds its device and
    // sweep options to this list. The switches are passed separately.
    static juce::StringArray slotOptions()
    {
        return { "--mic", "--model", "--position", "--distance", "--presence", "--room", "--library", "--align" };
    }

    // Returns the first required option that is missing, for the caller to put into its message,
    // or an empty string. Position, distance and room may be left out.
    static juce::String missingSlotOption (const Arguments& a)
    {
        for (const auto* required : { "--mic", "--model", "--presence" })
            if (! a.has (required))
                return required;
        return {};
    }

    // Options not given arrive as empty strings; whether the combination makes a slot is decided
    // by slotFileName(), not here.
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

    // The first folder is the one imported into, the last the factory library. Without --align the
    // slot file is passed as an empty string.
    LibraryImport libraryImportFrom (const Arguments& a, const juce::File& library) const
    {
        return { library, a.switches.contains ("--replace"), a.get ("--align"), factoryLibrary() };
    }

    /** The factory library beside the program: an install links the
        program's, the plug-ins' and the application's IRs_Halvorn to one
        folder, named as it is so that messages show where files lie. */
    juce::File factoryLibrary() const
    {
        return IrLibraryLocation::resolved (executableFolder.getChildFile ("IRs_Halvorn"));
    }

    /** The library a command works on: --library DIR (read by the one rule
        the renderer's --ir-root follows too), --system, or by default the
        user's own IRs. `create` makes it when missing. A problem or empty. */
    juce::String chooseLibrary (const Arguments& a, bool create, juce::File& library)
    {
        // One of the two would have to be ignored silently, so giving both is refused.
        if (a.has ("--library") && a.switches.contains ("--system"))
            return "--library and --system name two libraries: give one";

        if (a.has ("--library"))
        {
            const auto given = fileFrom (a.get ("--library"));
            // A missing folder is accepted only under the name IRs_Halvorn, which marks it as the
            // library itself, to be made below. Any other missing name is more likely a typing
            // error, and creating it would hide that.
            if (! given.isDirectory() && given.getFileName() != "IRs_Halvorn")
                return "the folder '" + given.getFullPathName() + "' does not exist";
            library = IrLibraryLocation::libraryFrom (given);
        }
        else if (a.switches.contains ("--system"))
            library = IrSearchPath::systemOwnIRs();
        else
        {
            // Earlier imports are moved as part of choosing the folder, so the command that asked
            // for it already finds them there when it looks at a slot.
            library = IrSearchPath::userOwnIRs();
            moveEarlierImports();
        }

        if (create && ! library.isDirectory())
        {
            // Makes missing parent folders as well, which a first import under a fresh data folder
            // needs.
            const auto made = library.createDirectory();
            if (made.failed())
                return "cannot create the IR library folder '" + library.getFullPathName() + "': " + made.getErrorMessage()
                     + (a.switches.contains ("--system") ? " (--system needs the rights to write there: sudo)" : "");
        }
        return {};
    }

    /** Moves imports an earlier version wrote into a user install's factory copy into the user's own IRs, once. */
    void moveEarlierImports()
    {
        // Does nothing where there is no such copy. Problems are printed but do not stop the
        // command that triggered the move, so its exit code does not reflect them.
        const auto copy = IrSearchPath::userInstallFactoryCopy();
        if (! copy.isDirectory())
            return;
        juce::StringArray problems;
        for (const auto& line : moveImportsOutOf (copy, IrSearchPath::userOwnIRs(), problems))
            errors << "halvorn-cab: note: " << line << "\n";
        for (const auto& line : problems)
            errors << "halvorn-cab: " << line << "\n";
    }

    // Takes the one plain argument as the slot's name. The command's name is passed in for the
    // message, and `slot` is set even when the name is then refused.
    static juce::String slotNameFrom (const Arguments& a, const juce::String& command, juce::String& slot)
    {
        if (a.plain.size() != 1)
            return command + " needs exactly one slot file name (as in the library, e.g. 57_grill_cap_pres_3.wav)";
        slot = a.plain[0];
        // The name is later looked up inside the rate folders, so it must be a bare file name: a
        // separator or a leading dot, as in "../x.wav", could lead out of them.
        if (slot.containsAnyOf ("/\\") || slot.startsWith (".") || ! slot.endsWithIgnoreCase (".wav"))
            return "'" + slot + "' is not a slot file name (a name such as 57_grill_cap_pres_3.wav, without a folder)";
        return {};
    }

    /** A slot is a file the factory library has, or one the library holds or held. */
    juce::String problemWithSlotName (const juce::File& library, const juce::String& slot) const
    {
        const SlotHistory history (library, slot);
        // The library's own record is asked first, so that a slot which the factory library does
        // not have can still be listed and restored.
        if (! history.ratesHeld().isEmpty() || ! history.entries().empty())
            return {};
        // One rate is enough: the factory file need not exist at each of them.
        for (int r = 0; r < numLibraryRates; ++r)
            if (SlotHistory (factoryLibrary(), slot).slotFile (libraryRates()[r]).existsAsFile())
                return {};
        return "there is no slot " + slot + ": the factory library '" + factoryLibrary().getFullPathName()
             + "' has no file of that name, and the own IRs in '" + library.getFullPathName() + "' never held one";
    }

    static juce::String problemWriting (const juce::File& library)
    {
        // Asks the system for write permission without creating a trial file; errno then supplies
        // the reason in the message.
        if (::access (library.getFullPathName().toRawUTF8(), W_OK) != 0)
            return "cannot write into the IR library '" + library.getFullPathName() + "' (" + juce::String (std::strerror (errno)) + ")";
        return {};
    }

    static juce::String ratesText (const juce::Array<int>& rates)
    {
        juce::StringArray texts;
        for (int rate : rates)
            texts.add (juce::String (rate));
        return texts.joinIntoString (", ");
    }

    /** The sweep asked for by --rate, --seconds and --level; a usage problem or empty. */
    static juce::String sweepParametersFrom (const Arguments& a, SweepParameters& p)
    {
        // Only options that were given overwrite a field, so the others keep the defaults of
        // SweepParameters. Whether a number makes sense is left to p.problem() at the end.
        for (auto [option, target] : { std::pair { "--rate", &p.sampleRate }, { "--seconds", &p.seconds }, { "--level", &p.levelDb } })
            if (a.has (option) && ! parseNumber (a.get (option), *target))
                return juce::String (option) + " needs a number, not '" + a.get (option) + "'";
        // Keeps the sweep's upper end below half the sample rate: at 44100 Hz it is at most 19845
        // Hz, at 96000 Hz at most 43200 Hz. A lower default is kept. This must come after --rate
        // is read and before p.problem() judges the result.
        p.endHz = juce::jmin (p.endHz, 0.45 * p.sampleRate);
        return p.problem();
    }

    /** Refuses an IR that would silence its chain or play nothing (true), naming `what`;
        one that only plays very quietly is warned of and goes in. */
    bool refusesIr (const juce::String& what, const juce::AudioBuffer<float>& ir)
    {
        // A refusal returns before the warning is looked at, so an IR gets one message at most.
        const auto verdict = checkIrSamples (ir);
        if (verdict.refusal.isNotEmpty())
        {
            errors << "halvorn-cab: " << what << ": " << verdict.refusal << "; nothing was written\n";
            return true;
        }
        if (verdict.warning.isNotEmpty())
            errors << "halvorn-cab: warning: " << what << ": " << verdict.warning << "\n";
        return false;
    }

    // A failed deconvolution has no onset worth using, so the take check gets an empty optional
    // instead of whatever number the result holds.
    static std::optional<int> onsetOf (const DeconvolutionResult& result)
    {
        return result.error.isEmpty() ? std::optional (result.onsetInRecording) : std::nullopt;
    }

    /** Names each problem of a take on its own line. Unforced, the take is refused (true) and the last
        line says nothing was written (and, where the command has it, that --force would write it);
        forced, each is a warning and the work goes on (false). */
    bool refusesTake (const juce::StringArray& problems, bool force, bool commandHasForce)
    {
        // The closing words go onto the last problem alone: with three problems, the first two
        // lines end after their own text and the third says that nothing was written.
        const juce::String refusal = commandHasForce ? "; nothing was written (--force writes it anyway)" : "; nothing was written";
        for (int i = 0; i < problems.size(); ++i)
        {
            if (force)
                errors << "halvorn-cab: warning: " << problems[i] << "; written anyway (--force)\n";
            else
                errors << "halvorn-cab: " << problems[i] << (i + 1 == problems.size() ? refusal : juce::String()) << "\n";
        }
        // An empty list is never a refusal, with or without --force.
        return ! force && ! problems.isEmpty();
    }

    // Needed to find the factory library, which lies beside the program.
    juce::File executableFolder;
    // References, so both streams must outlive the object; runCabCommand() keeps it as a local for
    // the length of one call.
    juce::OutputStream& output;
    juce::OutputStream& errors;
};
} // namespace

// Runs one command and returns its exit code. An empty command line is an error, whereas asking
// for help is not: the usage text then goes to the normal output with code 0.
int runCabCommand (const juce::StringArray& arguments, const juce::File& executableFolder,
                   juce::OutputStream& output, juce::OutputStream& errors)
{
    Command command (executableFolder, output, errors);
    if (arguments.isEmpty())
        return command.usage ("no command");

    const auto& name = arguments[0];
    // A copy without the command's word. `name` refers to the original list, so removing the first
    // element here does not affect it.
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
    if (name == "history") return command.showHistory (rest);
    if (name == "list") return command.list (rest);
    return command.usage ("unknown command '" + name + "'");
}

} // namespace halvorn::cab
