/*
 * Turns one IR into a file for each library rate and hands the whole set to one writer. A caller
 * first asks the problem checks, then calls add for each slot and finally commit. add converts,
 * aligns and stages the files and lists the slot; commit walks that list to keep the present files
 * in the history before the writer replaces them.
 */
#include "LibraryImport.h"

#include "SlotHistory.h"
#include "SweepDeconvolver.h"

#include "ir_library/IrSearchPath.h"

#include "ir_library/IrResampler.h"

#include <unistd.h>

namespace halvorn::cab
{
namespace
{
/** The IR moved so that its onset falls on `onset`: silence added in front, or leading samples dropped. */
juce::AudioBuffer<float> shiftedToOnset (const juce::AudioBuffer<float>& ir, int onset, double rate)
{
    // The onset is found on the first channel and the one shift moves every channel, so the timing
    // between channels stays.
    const int own = findOnset (ir.getReadPointer (0), ir.getNumSamples(), rate);
    // With 1000 samples and a wanted onset of 100, an own onset of 30 gives shift 70 and length
    // 1070; an own onset of 130 gives shift -30 and length 970.
    const int shift = onset - own;
    const int length = ir.getNumSamples() + shift;
    // Dropping this many leading samples would leave nothing, so the IR comes back unshifted.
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

/** What the product will do with an IR whose channel count differs from the
    slot's (the factory room pair is stereo, every other slot mono), or empty. */
juce::String channelNote (const juce::String& slotName, int channels)
{
    // The slot's kind is read from its file name alone. One channel for a mono slot, or two for
    // the stereo one, falls through to the empty string.
    const bool stereoSlot = slotName.contains ("_stereo_");
    if (stereoSlot && channels == 1)
        return slotName + ": a mono IR in the stereo room pair's slot: a mono input hears it on both sides "
                          "(no width); a stereo input only on the left";
    if (! stereoSlot && channels == 2)
        return slotName + ": a stereo IR in a mono slot: its first channel plays on the left, its second on "
                          "the right (from a mono input too), where the factory IR plays the same on both";
    if (channels > 2)
        return slotName + ": only the first two of its " + juce::String (channels) + " channels are heard";
    return {};
}
} // namespace

// Backups::none leaves the writer without copies of its own; a replaced slot file survives through
// the history that commit keeps.
LibraryImport::LibraryImport (const juce::File& libraryFolder, bool replaceExisting, const juce::String& alignSlot,
                              const juce::File& factoryLibrary)
    : library (libraryFolder), factory (factoryLibrary), align (alignSlot),
      writer (replaceExisting, StagedFileSet::Backups::none), replace (replaceExisting)
{
}

// Chosen for each rate on its own, so one rate may align to this library's file and another to the
// factory's. The file returned may not exist.
juce::File LibraryImport::alignFile (int rate) const
{
    const auto own = rateFolder (rate).getChildFile (align);
    return own.existsAsFile() ? own : factory.getChildFile (juce::String (rate)).getChildFile (align);
}

juce::String LibraryImport::problemWithLibrary() const
{
    if (! library.isDirectory())
        return "the IR library folder '" + library.getFullPathName() + "' does not exist";

    // Refused before a sweep is played or a file read: a system install's
    // library belongs to root, and the user has two ways on.
    for (const auto& folder : { library, rateFolder (44100), rateFolder (48000), rateFolder (96000) })
        if (folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
            return "cannot write into the IR library '" + folder.getFullPathName()
                 + "' (no permission). Your own IRs go, without --library or --system, into '"
                 + IrSearchPath::userOwnIRs().getFullPathName()
                 + "', which every format reads first; --system writes the one for every user of the machine, "
                   "with the rights to write there (sudo)";
    // add reads the alignment file at each rate, so one missing rate is enough to refuse.
    if (align.isNotEmpty())
        for (int r = 0; r < numLibraryRates; ++r)
            if (const auto slot = alignFile (libraryRates()[r]); ! slot.existsAsFile())
                return "--align: there is no file '" + slot.getFullPathName() + "'";
    return {};
}

// An existing file at a single rate refuses the slot unless replacing. That test covers every rate
// before the writer is asked, so its message naming --replace comes first.
juce::String LibraryImport::problemWithSlot (const juce::String& slotName) const
{
    for (int r = 0; r < numLibraryRates; ++r)
        if (const auto target = rateFolder (libraryRates()[r]).getChildFile (slotName); target.exists() && ! replace)
            return "'" + target.getFullPathName() + "' already exists (--replace replaces it; the file it holds is kept "
                                                    "in the library's history: halvorn-cab history "
                 + slotName + ")";
    for (int r = 0; r < numLibraryRates; ++r)
        if (auto problem = writer.problemWith (rateFolder (libraryRates()[r]).getChildFile (slotName)); problem.isNotEmpty())
            return problem;
    return {};
}

juce::String LibraryImport::add (const juce::String& slotName, const AudioFileContents& ir)
{
    if (const auto note = channelNote (slotName, ir.audio.getNumChannels()); note.isNotEmpty())
        notes.add (note);

    // Every rate is converted before the first file is written, so that a failure leaves fewer files to abandon.
    std::vector<AudioFileToWrite> files;
    for (int r = 0; r < numLibraryRates; ++r)
    {
        const int rate = libraryRates()[r];
        // Each rate is converted from the IR as given, not from another rate's result; a rate that
        // already matches takes the samples untouched.
        auto converted = ir.sampleRate == rate ? std::optional (ir.audio) : IrResampler::convert (ir.audio, ir.sampleRate, rate);
        if (! converted)
            return "cannot resample the IR to " + juce::String (rate) + " Hz";

        // Alignment follows resampling because onsets are counted in samples: 1 ms is 48 samples
        // at 48000 Hz but 96 at 96000. The reference is read from the files in place, which change
        // only at commit, so every IR of a pack meets the same one even if the pack replaces that
        // slot.
        if (align.isNotEmpty())
        {
            juce::String error;
            const auto other = readAudioFile (alignFile (rate), 20.0, error);
            if (! other)
                return "--align: " + error;
            *converted = shiftedToOnset (*converted, findOnset (other->audio.getReadPointer (0), other->audio.getNumSamples(), rate), rate);
        }
        files.push_back ({ rateFolder (rate).getChildFile (slotName), std::move (*converted), (double) rate, true, {} });
    }

    for (const auto& file : files)
        if (auto problem = writer.add (file); problem.isNotEmpty())
            return problem;
    // Listed only once the writer has taken every rate, so a slot that failed above gets no
    // history entry from this call.
    slots.add (slotName);
    return {};
}

juce::String LibraryImport::commit()
{
    // The history must come first, since the writer's commit replaces the old files. A result of 0
    // means the slot held nothing and is no error; a negative one returns before any slot file is
    // replaced, though entries already kept for earlier slots stay.
    for (const auto& slot : slots)
    {
        juce::String error;
        if (SlotHistory (library, slot).keepPresent (error) < 0)
            return error;
    }
    return writer.commit();
}

// The file is not listed in slots, so commit keeps no history entry for it.
juce::String LibraryImport::addOther (const AudioFileToWrite& file)
{
    return writer.add (file);
}

} // namespace halvorn::cab
