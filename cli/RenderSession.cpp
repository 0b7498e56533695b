#include "cli/RenderSession.h"
#include "processor/StateDocument.h"

#include "cli/ChainDescription.h"
#include "cli/DiagnosticCapture.h"
#include "cli/InputAudio.h"
#include "cli/Interruption.h"
#include "cli/OutputTargets.h"
#include "cli/ParameterListing.h"
#include "cli/ResponsePlot.h"
#include "cli/SettingRules.h"
#include "file_io/FileKind.h"
#include "file_io/StagedFile.h"
#include "file_io/StagingOutputStream.h"
#include "ir_library/FloatWavHeader.h"
#include "ir_library/IrFileReader.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"
#include "processor/FactoryPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iomanip>
#include <iterator>
#include <optional>

namespace
{
    /** A text bar redrawn in place on a terminal; silent otherwise. */
    class ProgressBar
    {
    public:
        ProgressBar (std::ostream& stream, bool enabled, juce::int64 total)
            : out (stream), active (enabled && total > 0), totalSamples (total) {}

        // An interrupted or failed render still ends the bar's line, so the message that follows starts afresh.
        ~ProgressBar() { finish(); }

        ProgressBar (const ProgressBar&) = delete;
        ProgressBar& operator= (const ProgressBar&) = delete;

        void update (juce::int64 done)
        {
            if (! active)
                return;

            const auto percent = (int) (100 * done / totalSamples);
            if (percent == lastPercent)
                return;

            lastPercent = percent;
            constexpr int width = 40;
            const auto filled = percent * width / 100;
            out << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ')
                << "] " << std::setw (3) << percent << "%" << std::flush;
        }

        void finish()
        {
            if (active && lastPercent >= 0)
                out << "\n"
                    << std::flush;
            lastPercent = -1;
        }

    private:
        std::ostream& out;
        const bool active;
        const juce::int64 totalSamples;
        int lastPercent = -1;
    };

    /** Feeds the input file to a processor block by block as a host does, then
        silence for the tail. The last input block keeps its own length, so a
        render with a tail begins with exactly the render without one. */
    class BlockFeeder
    {
    public:
        BlockFeeder (juce::AudioFormatReader& source, int channels, juce::int64 frames, int block, float inputGain)
            : reader (source), inputChannels (channels), inputFrames (frames), blockSize (block), gain (inputGain) {}

        void setTailFrames (juce::int64 frames) noexcept { tailFrames = frames; }
        bool finished() const noexcept { return position >= inputFrames + tailFrames; }
        juce::int64 getPosition() const noexcept { return position; }

        /** Puts the next block into `block`, scaled by `scale` after the input
            gain, and advances; returns its length. */
        int fill (juce::AudioBuffer<float>& block, float scale = 1.0f)
        {
            const auto segmentEnd = position < inputFrames ? inputFrames : inputFrames + tailFrames;
            const auto length = (int) juce::jmin ((juce::int64) blockSize, segmentEnd - position);

            // The processor may reshape the buffer; give it the host's shape every block.
            block.setSize (2, length, false, false, true);
            block.clear();

            if (position < inputFrames)
            {
                reader.read (block.getArrayOfWritePointers(), inputChannels, position, length);
                for (auto factor : { gain, scale })
                    if (factor != 1.0f)
                        for (int ch = 0; ch < inputChannels; ++ch)
                            block.applyGain (ch, 0, length, factor);
            }

            position += length;
            return length;
        }

    private:
        juce::AudioFormatReader& reader;
        const int inputChannels;
        const juce::int64 inputFrames;
        const int blockSize;
        const float gain;
        juce::int64 tailFrames = 0;
        juce::int64 position = 0;
    };

    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    // Without an input file the response is drawn for a mono guitar at a studio rate.
    constexpr double responseOnlySampleRate = 48000.0;
    constexpr int responseWidth = 1200, responseHeight = 700;

    // Muted blocks are measured again with the input scaled by this power of
    // two: the processor is linear and the scaling exact, so its output is
    // the muted output scaled alike, and stays below the guard's limit.
    const float measuringScale = std::ldexp (1.0f, -40);

    /** The framework's float WAV header made whole, in a staged file. */
    bool completeFloatHeader (juce::InputStream& in, juce::OutputStream& out)
    {
        return FloatWavHeader::complete (in, out);
    }

    /** "cannot write WHAT 'TARGET': REASON". */
    juce::String cannotWrite (const char* what, const juce::File& target, const juce::String& reason)
    {
        return juce::String ("cannot write ") + what + " " + quoted (target) + (reason.isNotEmpty() ? ": " + reason : juce::String());
    }

    /** The staging of `target`, when its staging file could be created and
        written; null, with the system's reason in `reason`, otherwise. */
    std::unique_ptr<StagedFile> writableStagingFor (const juce::File& target, juce::String& reason)
    {
        auto staged = std::make_unique<StagedFile> (target, StagedFile::Temporary::visible);
        const StagingOutputStream stream (*staged);
        if (stream.openedOk())
            return staged;
        reason = stream.getStatus().getErrorMessage();
        return nullptr;
    }

    /** Serves the processor's pending load and rebuild requests with one silent block. */
    void prepareIRSum (Dovedez_HalvornAudioProcessor& processor, int blockSize)
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        processor.processBlock (silence, midi);
    }

    /** Draws the response into `png`; `target` names the file in messages. */
    juce::Result drawResponse (Dovedez_HalvornAudioProcessor& processor, StagedFile& staged)
    {
        const auto& target = staged.getTarget();
        const auto& irSum = processor.getBuilder().getIRSum();
        if (irSum.getNumSamples() == 0 || irSum.getMagnitude (0, irSum.getNumSamples()) == 0.0f)
            return juce::Result::fail ("nothing to draw: the IR sum is silent (no microphone heard, or no IR file loaded)");

        const auto plot = makeResponsePlot (irSum, processor.getSampleRate(), describeHeardChains (processor));
        juce::int64 bytesWritten = 0;
        {
            // writePng checks the stream's status after its flush, which sees a full disk.
            StagingOutputStream stream (staged);
            if (juce::String reason; ! writePng (plot.draw (responseWidth, responseHeight), stream, reason))
                return juce::Result::fail (cannotWrite ("response picture", target, reason));
            bytesWritten = stream.getPosition();
        }
        if (! staged.adoptStagingFile (bytesWritten))
            return juce::Result::fail (cannotWrite ("response picture", target, staged.getProblem()));
        return juce::Result::ok();
    }

    /** Writes the IR sum as the convolution uses it (output gain included), cut to
        the length that rings, as 32-bit float at the processor's rate. */
    juce::Result exportIR (Dovedez_HalvornAudioProcessor& processor, StagedFile& staged)
    {
        const auto& target = staged.getTarget();
        const auto& builder = processor.getBuilder();
        const auto& irSum = builder.getIRSum();
        const int length = juce::jmin (builder.getTailLengthSamples(), irSum.getNumSamples());
        if (length <= 0 || irSum.getMagnitude (0, length) == 0.0f)
            return juce::Result::fail ("nothing to export: the IR sum is silent (no microphone heard, or no IR file loaded)");

        juce::AudioBuffer<float> ir (irSum.getNumChannels(), length);
        for (int c = 0; c < ir.getNumChannels(); ++c)
            ir.copyFrom (c, 0, irSum, c, 0, length);

        auto stream = std::make_unique<StagingOutputStream> (staged);
        if (! stream->openedOk())
            return juce::Result::fail (cannotWrite ("IR file", target, stream->getStatus().getErrorMessage()));
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), processor.getSampleRate(), (unsigned int) ir.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail (cannotWrite ("IR file", target, stream->getStatus().getErrorMessage()));
        auto* const out = stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (ir, 0, length) || ! writer->flush())
            return juce::Result::fail (cannotWrite ("IR file", target, out->getStatus().getErrorMessage()));
        const auto bytesWritten = out->getPosition();
        const auto status = out->getStatus();
        writer.reset(); // rewrites the header and closes the file
        if (status.failed())
            return juce::Result::fail (cannotWrite ("IR file", target, status.getErrorMessage()));
        if (! staged.adoptStagingFile (bytesWritten) || ! staged.rewriteInPlace (completeFloatHeader))
            return juce::Result::fail (cannotWrite ("IR file", target, staged.getProblem()));
        return juce::Result::ok();
    }

    juce::Result interruption()
    {
        const auto signal = Interruption::received();
        return signal == 0 ? juce::Result::ok()
                           : juce::Result::fail ("interrupted by signal " + juce::String (signal) + "; nothing was written");
    }

    /** The processor's tail in whole samples (it reports seconds). */
    juce::int64 tailFramesOf (const Dovedez_HalvornAudioProcessor& processor)
    {
        return (juce::int64) std::ceil (processor.getTailLengthSeconds() * processor.getSampleRate() - 1.0e-6);
    }

    /** The warning for blocks the output guard muted: how loud they were and what input gain would avoid it. */
    juce::String describeMutedBlocks (int muted, int blocks, float loudest, int unmeasured, float inputGainDb)
    {
        auto text = "warning: the output guard muted " + juce::String (muted) + " of " + juce::String (blocks) + " blocks";

        if (loudest > 1.0f)
        {
            const auto over = juce::Decibels::gainToDecibels (loudest);
            // Rounded down to a tenth of a dB, with room for the rounding of the gain itself.
            const auto suggested = std::floor ((inputGainDb - over) * 10.0f - 0.01f) / 10.0f;
            text << "; the loudest was " << juce::String (over, 2) << " dB over full scale; try --input-gain "
                 << juce::String (suggested, 1);
        }

        if (unmeasured > 0)
            text << "; " << unmeasured << " of them held samples that are not finite or beyond measure";
        return text;
    }
}

//==============================================================================
struct RenderSession::Impl
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 inputFrames = 0; // what the input file really holds, whatever its header claims
    juce::int64 inputFramesClaimed = 0; // what its header says it holds
    int inputChannels = 0;
    juce::int64 tailFrames = 0;

    std::unique_ptr<StagedFile> outputTemp;
    std::unique_ptr<StagedFile> responseTemp;
    std::unique_ptr<StagedFile> exportIrTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    StagingOutputStream* outputStream = nullptr; // owned by the writer; read for its status

    juce::MemoryBlock stateToRestore;
    juce::MemoryBlock stateToWrite;
    std::vector<RenderOptions::Setting> writes; // the --set values with the editor's rules applied

    std::unique_ptr<Dovedez_HalvornAudioProcessor> processor;
    DiagnosticCapture* diagnostics = nullptr; // while a run lasts
};

RenderSession::RenderSession (const RenderOptions& o) : options (o), impl (std::make_unique<Impl>()) {}
RenderSession::~RenderSession() = default;

juce::String RenderSession::describe (const Summary& s)
{
    const auto peakText = s.peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (s.peak, -1000.0f), 2)
                                        : juce::String ("-inf");
    return "rendered " + juce::String (s.blocksRendered) + " blocks, "
         + juce::String (s.blocksMuted) + " muted by the output guard, output peak "
         + peakText + " dBFS";
}

juce::String RenderSession::parameterList()
{
    return ParameterListing::text();
}

juce::String RenderSession::presetList()
{
    juce::String text;
    for (const auto& preset : FactoryPresets::all())
        text << juce::String (preset.name).paddedRight (' ', 16) << "  " << preset.description << "\n";
    return text;
}

juce::Result RenderSession::run (std::ostream& out, std::ostream& err, bool showProgress)
{
    auto result = juce::Result::ok();
    {
        // The processor prints to std::cout; only --verbose lets that reach `out`.
        DiagnosticCapture capture (options.verbose ? out.rdbuf() : nullptr);
        impl->diagnostics = &capture;
        result = runStages (err, showProgress);
        impl->diagnostics = nullptr;
    }

    // A failed run leaves nothing behind: the writer closes its temporary file
    // first, then the temporaries go, so no "_temp" file outlives the failure.
    if (result.failed())
    {
        impl->writer.reset();
        impl->outputTemp.reset();
        impl->responseTemp.reset();
        impl->exportIrTemp.reset();
        return result;
    }

    if (options.rendersAudio())
        out << describe (summary) << std::endl;

    return result;
}

juce::Result RenderSession::runStages (std::ostream& err, bool showProgress)
{
    auto& d = *impl;

    // 1. Check everything the options name before anything is set up.
    if (options.irRoot.has_value() && ! options.irRoot->isDirectory())
        return juce::Result::fail ("IR root does not exist: " + quoted (*options.irRoot));

    if (auto settings = checkSettings (err); settings.failed())
        return settings;

    for (auto check : { &RenderSession::checkInput, &RenderSession::checkTargets, &RenderSession::openOutput })
        if (auto checked = (this->*check)(); checked.failed())
            return checked;

    // A file cut short (a copy that stopped, a recorder that crashed) still
    // renders what it holds, but the user must know the output is shorter.
    if (options.rendersAudio() && d.inputFramesClaimed > d.inputFrames)
    {
        const auto rate = d.reader->sampleRate;
        err << "halvorn-render: warning: " << quoted (*options.inputFile).toStdString()
            << " is shorter than its header says: it holds " << d.inputFrames << " of "
            << d.inputFramesClaimed << " frames (" << juce::String ((double) d.inputFrames / rate, 3) << " s of "
            << juce::String ((double) d.inputFramesClaimed / rate, 3) << " s); rendering what is there" << std::endl;
    }

    if (auto stop = interruption(); stop.failed())
        return stop;

    // 2. Configure the processor in the order a host does.
    d.processor = makeProcessor();

    if (options.writeStateFile.has_value())
        d.processor->getStateInformation (d.stateToWrite);

    // 3. Produce.
    if (options.rendersAudio())
        if (auto rendered = renderAudio (err, showProgress); rendered.failed())
            return rendered;

    if (options.responseFile.has_value())
    {
        prepareIRSum (*d.processor, options.blockSize);

        // A render has checked the IRs already, in its first block.
        if (! options.rendersAudio())
            if (auto loaded = checkIRsLoaded (err); loaded.failed())
                return loaded;

        if (auto drawn = drawResponse (*d.processor, *d.responseTemp); drawn.failed())
            return drawn;
    }

    if (options.exportIrFile.has_value())
    {
        // Served again only if a request is pending; a served processor keeps its IR sum.
        prepareIRSum (*d.processor, options.blockSize);

        if (! options.rendersAudio() && ! options.responseFile.has_value())
            if (auto loaded = checkIRsLoaded (err); loaded.failed())
                return loaded;

        if (auto exported = exportIR (*d.processor, *d.exportIrTemp); exported.failed())
            return exported;
    }

    if (auto stop = interruption(); stop.failed())
        return stop;

    // 4. Commit.
    return commit();
}

juce::Result RenderSession::checkSettings (std::ostream& err)
{
    auto& d = *impl;
    auto values = ChoiceRules::defaults();

    if (options.presetName.has_value())
    {
        // Checked when the command line was read.
        if (const auto* preset = FactoryPresets::find (*options.presetName); preset != nullptr)
        {
            d.stateToRestore = FactoryPresets::stateOf (*preset);
            values = FactoryPresets::valuesOf (*preset);
        }
    }

    if (options.stateFile.has_value())
    {
        if (! options.stateFile->existsAsFile() || ! options.stateFile->loadFileAsData (d.stateToRestore))
            return juce::Result::fail ("cannot read state file " + quoted (*options.stateFile));

        // The processor's own checks (UTF-8, nesting) come before the framework's parser sees the text.
        const auto restored = StateDocument::readContainer (d.stateToRestore.getData(), (int) d.stateToRestore.getSize());
        if (! restored.has_value())
            return juce::Result::fail ("not a valid state file: " + quoted (*options.stateFile));

        for (const auto& v : *restored)
            if (ParameterTable::isValidIndex (v.parameterIndex))
                values[(size_t) v.parameterIndex] = v.value;
    }

    auto resolved = resolveSettings (values, options.settings);
    if (resolved.refusal.isNotEmpty())
    {
        commandLineRefused = true;
        return juce::Result::fail (resolved.refusal);
    }

    for (const auto& note : resolved.notes)
        err << "halvorn-render: " << note << "\n";
    err << std::flush;

    d.writes = std::move (resolved.writes);
    return juce::Result::ok();
}

juce::Result RenderSession::checkInput()
{
    if (! options.rendersAudio())
        return juce::Result::ok();

    auto& d = *impl;
    const auto& input = *options.inputFile;
    auto opened = InputAudio::open (input);
    if (opened.reader == nullptr)
        return juce::Result::fail (opened.problem);
    d.reader = std::move (opened.reader);
    d.inputFrames = opened.framesPresent;
    d.inputFramesClaimed = opened.framesClaimed;

    // The output is written at the input's rate; the WAV writer cannot even
    // describe rates far beyond any audio interface's (found by fuzzing).
    if (d.reader->sampleRate < IrFileLimits::minSampleRate || d.reader->sampleRate > IrFileLimits::maxSampleRate)
        return juce::Result::fail ("unsupported sample rate " + juce::String (d.reader->sampleRate) + " Hz in "
                                   + quoted (input) + " (8000 to 384000 Hz)");

    // A data chunk cut short is rendered as far as it goes, not as far as it claims.
    d.inputFrames = juce::jmin (d.reader->lengthInSamples, d.inputFrames);
    if (d.inputFrames <= 0)
        return juce::Result::fail ("input file holds no audio: " + quoted (input));

    const auto fileChannels = (int) d.reader->numChannels;
    if (options.inputChannels.has_value())
    {
        // The file is fine; the command line asks for what it cannot give.
        commandLineRefused = fileChannels < *options.inputChannels;
        if (commandLineRefused)
            return juce::Result::fail ("input has " + juce::String (fileChannels) + " channel(s), fewer than --channels "
                                       + juce::String (*options.inputChannels));
        d.inputChannels = *options.inputChannels;
    }
    else if (fileChannels > 2)
    {
        return juce::Result::fail ("input has " + juce::String (fileChannels)
                                   + " channels; choose the first 1 or 2 with --channels");
    }
    else
    {
        d.inputChannels = fileChannels;
    }

    return juce::Result::ok();
}

juce::Result RenderSession::checkTargets()
{
    struct Target
    {
        const std::optional<juce::File>& file;
        const char* what;
    };
    const Target targets[] { { options.outputFile, "output file" },
                             { options.writeStateFile, "state file" },
                             { options.responseFile, "response picture" },
                             { options.exportIrFile, "IR file" } };

    for (size_t i = 0; i < std::size (targets); ++i)
    {
        const auto& target = targets[i];
        if (! target.file.has_value())
            continue;

        if (options.inputFile.has_value() && OutputTargets::sameFile (*target.file, *options.inputFile))
            return juce::Result::fail (juce::String ("the ") + target.what + " " + quoted (*target.file)
                                       + " is the input file; writing it would destroy the input");

        // Two outputs into one null device are harmless (timing a render); into
        // one file or one pipe, the second would overwrite or garble the first.
        const bool sharable = kindOf (*target.file) == FileKind::characterDevice;
        for (size_t j = 0; j < i && ! sharable; ++j)
            if (targets[j].file.has_value() && OutputTargets::sameFile (*target.file, *targets[j].file))
                return juce::Result::fail (juce::String ("the ") + targets[j].what + " and the " + target.what
                                           + " are the same file " + quoted (*target.file));

        if (const auto problem = OutputTargets::problemWith (*target.file, target.what); problem.isNotEmpty())
            return juce::Result::fail (problem);
    }

    return juce::Result::ok();
}

juce::Result RenderSession::openOutput()
{
    auto& d = *impl;

    if (options.rendersAudio())
    {
        const auto& output = *options.outputFile;
        d.outputTemp = std::make_unique<StagedFile> (output, StagedFile::Temporary::visible);
        auto stream = std::make_unique<StagingOutputStream> (*d.outputTemp);

        if (! stream->openedOk())
            return juce::Result::fail (cannotWrite ("output file", output, stream->getStatus().getErrorMessage()));
        d.outputStream = stream.get();

        d.writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), d.reader->sampleRate, 2, 32, {}, 0));
        if (d.writer == nullptr)
            return juce::Result::fail (cannotWrite ("output file", output, stream->getStatus().getErrorMessage()));
        (void) stream.release(); // the writer owns it now
    }

    if (options.responseFile.has_value())
    {
        juce::String reason;
        d.responseTemp = writableStagingFor (*options.responseFile, reason);
        if (d.responseTemp == nullptr)
            return juce::Result::fail (cannotWrite ("response picture", *options.responseFile, reason));
    }

    if (options.exportIrFile.has_value())
    {
        juce::String reason;
        d.exportIrTemp = writableStagingFor (*options.exportIrFile, reason);
        if (d.exportIrTemp == nullptr)
            return juce::Result::fail (cannotWrite ("IR file", *options.exportIrFile, reason));
    }

    return juce::Result::ok();
}

std::unique_ptr<Dovedez_HalvornAudioProcessor> RenderSession::makeProcessor() const
{
    const auto& d = *impl;
    auto processor = std::make_unique<Dovedez_HalvornAudioProcessor>();
    processor->setIRLibraryRoot (options.irRoot.has_value() ? *options.irRoot : juce::File());

    // An offline host: requests are served in the block that sees them, so the
    // render and the response picture do not depend on a worker's timing.
    processor->setNonRealtime (true);

    if (options.rendersAudio())
    {
        processor->setPlayConfigDetails (d.inputChannels, 2, d.reader->sampleRate, options.blockSize);
        processor->prepareToPlay (d.reader->sampleRate, options.blockSize);
    }
    else if (options.responseFile.has_value() || options.exportIrFile.has_value())
    {
        processor->setPlayConfigDetails (1, 2, responseOnlySampleRate, options.blockSize);
        processor->prepareToPlay (responseOnlySampleRate, options.blockSize);
    }

    if (d.stateToRestore.getSize() > 0)
        processor->setStateInformation (d.stateToRestore.getData(), (int) d.stateToRestore.getSize());

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    for (const auto& write : d.writes)
        processor->setParameter (write.parameterIndex, write.value);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    return processor;
}

juce::Result RenderSession::renderAudio (std::ostream& err, bool showProgress)
{
    auto& d = *impl;
    const auto inputGain = juce::Decibels::decibelsToGain (options.inputGainDb, -1000.0f);
    BlockFeeder feeder (*d.reader, d.inputChannels, d.inputFrames, options.blockSize, inputGain);
    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;

    {
        ProgressBar progress (err, showProgress, d.inputFrames);

        while (! feeder.finished())
        {
            if (auto stop = interruption(); stop.failed())
                return stop;

            const auto length = feeder.fill (block);
            d.processor->processBlock (block, midi);

            // The first block serves the requests to load the IRs and mix the IR sum.
            if (summary.blocksRendered++ == 0)
            {
                if (auto loaded = checkIRsLoaded (err); loaded.failed())
                    return loaded;
                if (options.renderTail)
                    feeder.setTailFrames (d.tailFrames = tailFramesOf (*d.processor));
            }

            if (d.processor->getParameterValue (ParameterTable::has_clipped) == 1.0f)
                ++summary.blocksMuted;
            summary.peak = juce::jmax (summary.peak, block.getMagnitude (0, length));

            if (! d.writer->writeFromAudioSampleBuffer (block, 0, length) || d.outputStream->getStatus().failed())
                return juce::Result::fail (cannotWrite ("output file", *options.outputFile, d.outputStream->getStatus().getErrorMessage()));

            progress.update (juce::jmin (feeder.getPosition(), d.inputFrames));
        }
    }

    return summary.blocksMuted > 0 ? reportMutedBlocks (err) : juce::Result::ok();
}

juce::Result RenderSession::checkIRsLoaded (std::ostream& err) const
{
    const auto& processor = *impl->processor;
    const auto folder = processor.getBuilder().getIRFolderPath();
    const auto heard = Chains::heard (processor);

    // A file the processor cannot read is reported only in its diagnostic lines; a
    // chain that is not heard cannot change the result, so its file does not matter.
    const auto reported = [this] (const juce::String& path)
    { return impl->diagnostics->text().find ("IR could not be loaded: " + path.toStdString() + "\n") != std::string::npos; };

    juce::StringArray unloaded;
    for (int chain = 0; chain < Chains::count; ++chain)
    {
        if (! heard[(size_t) chain])
            continue;
        const auto name = Chains::irFileName (processor, chain);
        // An own IR that cannot be loaded gives way to the factory file: the render goes on, but it is said.
        for (const auto& own : processor.getBuilder().getOwnIRFolderPaths())
            if (reported (own + name))
                err << "halvorn-render: warning: cannot load your own IR '" << (own + name).toStdString() << "' for "
                    << Chains::name (chain).toStdString() << "; the factory file plays instead\n";
        if (reported (folder + name))
            unloaded.add (Chains::name (chain) + " '" + folder + name + "'");
    }

    if (unloaded.isEmpty())
        return juce::Result::ok();

    if (! options.allowMissingIr)
        return juce::Result::fail ("cannot load the IR file of " + unloaded.joinIntoString (", ")
                                   + " (--allow-missing-ir renders such a chain silent)");

    for (const auto& chain : unloaded)
        err << "halvorn-render: warning: cannot load the IR file of " << chain << "; that chain is silent\n";
    err << std::flush;
    return juce::Result::ok();
}

juce::Result RenderSession::reportMutedBlocks (std::ostream& err)
{
    auto& d = *impl;

    // The guard leaves nothing of a muted block to measure: the same render
    // again, scaled down, shows how loud it was. Its diagnostics were seen already.
    d.diagnostics->setForwarding (false);
    const auto measurer = makeProcessor();
    BlockFeeder feeder (*d.reader, d.inputChannels, d.inputFrames, options.blockSize,
                        juce::Decibels::decibelsToGain (options.inputGainDb, -1000.0f));
    feeder.setTailFrames (d.tailFrames);
    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    int unmeasured = 0;

    while (! feeder.finished())
    {
        if (auto stop = interruption(); stop.failed())
            return stop;

        const auto length = feeder.fill (block, measuringScale);
        measurer->processBlock (block, midi);

        if (measurer->getParameterValue (ParameterTable::has_clipped) == 1.0f)
            ++unmeasured;
        else
            loudest = juce::jmax (loudest, block.getMagnitude (0, length) / measuringScale);
    }
    d.diagnostics->setForwarding (true);

    err << "halvorn-render: "
        << describeMutedBlocks (summary.blocksMuted, summary.blocksRendered, loudest, unmeasured, options.inputGainDb)
        << std::endl;
    return juce::Result::ok();
}

juce::Result RenderSession::commit()
{
    auto& d = *impl;

    // Every output is complete in its temporary file before any target changes.
    if (options.rendersAudio())
    {
        // The last samples and the header reach the disk only when flushed; a full
        // disk shows there, so the size written is checked against the file.
        d.writer->flush();
        d.outputStream->flush();
        const auto bytesWritten = d.outputStream->getPosition();
        const auto status = d.outputStream->getStatus();
        d.writer.reset(); // rewrites the header in place and closes the file
        d.outputStream = nullptr;

        if (status.failed())
            return juce::Result::fail (cannotWrite ("output file", *options.outputFile, status.getErrorMessage()));
        if (! d.outputTemp->adoptStagingFile (bytesWritten) || ! d.outputTemp->rewriteInPlace (completeFloatHeader))
            return juce::Result::fail (cannotWrite ("output file", *options.outputFile, d.outputTemp->getProblem()));
    }

    std::optional<StagedFile> stagedState;
    if (options.writeStateFile.has_value())
    {
        stagedState.emplace (*options.writeStateFile, StagedFile::Temporary::visible);
        if (! stagedState->stage (d.stateToWrite))
            return juce::Result::fail (cannotWrite ("state file", *options.writeStateFile, stagedState->getProblem()));
    }

    // Only now do the targets change.
    if (options.rendersAudio() && ! d.outputTemp->replaceTarget())
        return juce::Result::fail (cannotWrite ("output file", *options.outputFile, d.outputTemp->getProblem()));

    if (options.responseFile.has_value() && ! d.responseTemp->replaceTarget())
        return juce::Result::fail (cannotWrite ("response picture", *options.responseFile, d.responseTemp->getProblem()));

    if (options.exportIrFile.has_value() && ! d.exportIrTemp->replaceTarget())
        return juce::Result::fail (cannotWrite ("IR file", *options.exportIrFile, d.exportIrTemp->getProblem()));

    if (stagedState.has_value() && ! stagedState->replaceTarget())
        return juce::Result::fail (cannotWrite ("state file", *options.writeStateFile, stagedState->getProblem()));

    return juce::Result::ok();
}
