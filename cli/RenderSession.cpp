#include "cli/RenderSession.h"
#include "processor/StateDocument.h"

#include "cli/ChainDescription.h"
#include "cli/ResponsePlot.h"
#include "ir_library/IrFileReader.h"
#include "ir_library/RiffWaveLayout.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iomanip>

namespace
{
    /** A text bar redrawn in place on a terminal; silent otherwise. */
    class ProgressBar
    {
    public:
        ProgressBar (std::ostream& stream, bool enabled, juce::int64 total)
            : out (stream), active (enabled && total > 0), totalSamples (total) {}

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
                out << "\n" << std::flush;
        }

    private:
        std::ostream& out;
        const bool active;
        const juce::int64 totalSamples;
        int lastPercent = -1;
    };

    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    // Without an input file the response is drawn for a mono guitar at a studio rate.
    constexpr double responseOnlySampleRate = 48000.0;
    constexpr int responseWidth = 1200, responseHeight = 700;

    /** True when a temporary file can be created and written beside `target`. */
    std::unique_ptr<juce::TemporaryFile> writableTemporaryFor (const juce::File& target)
    {
        auto temp = std::make_unique<juce::TemporaryFile> (target);
        const auto stream = temp->getFile().createOutputStream();
        return (stream != nullptr && stream->openedOk()) ? std::move (temp) : nullptr;
    }

    /** Writes `data` as the whole content of `file` and reports whether it all
        reached the file: a buffered write can fail only when it is flushed. */
    bool writeWhole (const juce::File& file, const juce::MemoryBlock& data)
    {
        {
            juce::FileOutputStream stream (file);
            if (! stream.openedOk() || ! stream.setPosition (0) || ! stream.truncate().wasOk())
                return false;

            stream.write (data.getData(), data.getSize());
            stream.flush();
            if (! stream.getStatus().wasOk())
                return false;
        }

        // A short write (a file-size limit, a full disk) sets no error status.
        return file.getSize() == (juce::int64) data.getSize();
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
    juce::Result drawResponse (Dovedez_HalvornAudioProcessor& processor, int blockSize,
                               const juce::File& png, const juce::File& target)
    {
        prepareIRSum (processor, blockSize);

        const auto& irSum = processor.getConvolver().getIRSum();
        if (irSum.getNumSamples() == 0 || irSum.getMagnitude (0, irSum.getNumSamples()) == 0.0f)
            return juce::Result::fail ("nothing to draw: the IR sum is silent (no microphone heard, or no IR file loaded)");

        const auto plot = makeResponsePlot (irSum, processor.getSampleRate(), describeHeardChains (processor));
        if (! writePng (plot.draw (responseWidth, responseHeight), png))
            return juce::Result::fail ("cannot write response picture " + quoted (target));
        return juce::Result::ok();
    }
}

//==============================================================================
struct RenderSession::Impl
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 inputFrames = 0; // what the input file really holds, whatever its header claims
    int inputChannels = 0;

    std::unique_ptr<juce::TemporaryFile> outputTemp;
    std::unique_ptr<juce::TemporaryFile> responseTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* outputStream = nullptr; // owned by the writer; read for its status

    juce::MemoryBlock stateToRestore;
    juce::MemoryBlock stateToWrite;

    std::unique_ptr<Dovedez_HalvornAudioProcessor> processor;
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
    juce::String text;
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto& entry = ParameterTable::entries[(size_t) i];
        text << i << "\t" << entry.identifier << "\t" << juce::String (entry.defaultValue) << "\n";
    }
    return text;
}

juce::Result RenderSession::run (std::ostream& out, std::ostream& err, bool showProgress)
{
    auto result = runStages (out, err, showProgress);

    // A failed run leaves nothing behind: the writer closes its temporary file
    // first, then the temporaries go, so no "_temp" file outlives the failure.
    if (result.failed())
    {
        impl->writer.reset();
        impl->outputTemp.reset();
        impl->responseTemp.reset();
    }

    return result;
}

juce::Result RenderSession::runStages (std::ostream& out, std::ostream& err, bool showProgress)
{
    auto& d = *impl;

    // 1. Check everything the options name before anything is set up.
    if (options.irRoot.has_value() && ! options.irRoot->isDirectory())
        return juce::Result::fail ("IR root does not exist: " + quoted (*options.irRoot));

    if (options.stateFile.has_value())
    {
        if (! options.stateFile->existsAsFile() || ! options.stateFile->loadFileAsData (d.stateToRestore))
            return juce::Result::fail ("cannot read state file " + quoted (*options.stateFile));

        // The processor's own checks (UTF-8, nesting) come before the framework's parser sees the text.
        if (! StateDocument::readContainer (d.stateToRestore.getData(), (int) d.stateToRestore.getSize()).has_value())
            return juce::Result::fail ("not a valid state file: " + quoted (*options.stateFile));
    }

    if (options.rendersAudio())
    {
        const auto& input = *options.inputFile;
        if (! input.existsAsFile())
            return juce::Result::fail ("input file not found: " + quoted (input));

        // The framework's reader allocates what a chunk header claims: walk the chunks first.
        if (auto stream = input.createInputStream())
            if (const auto layout = RiffWaveLayout::inspect (*stream); layout.has_value() && stream->setPosition (0))
            {
                d.reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
                d.inputFrames = layout->framesPresent();
            }

        if (d.reader == nullptr || d.reader->sampleRate <= 0.0 || d.reader->numChannels < 1)
            return juce::Result::fail ("not a readable WAV file: " + quoted (input));

        // The output is written at the input's rate; the WAV writer cannot even
        // describe rates far beyond any audio interface's (found by fuzzing).
        if (d.reader->sampleRate < IrFileLimits::minSampleRate || d.reader->sampleRate > IrFileLimits::maxSampleRate)
            return juce::Result::fail ("unsupported sample rate " + juce::String (d.reader->sampleRate) + " Hz in "
                                       + quoted (input) + " (8000 to 384000 Hz)");

        const auto fileChannels = (int) d.reader->numChannels;
        if (options.inputChannels.has_value())
        {
            if (fileChannels < *options.inputChannels)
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

        // A folder cannot be replaced by a file; refusing it now keeps the commit from failing half-way.
        const auto& output = *options.outputFile;
        if (output.isDirectory())
            return juce::Result::fail ("cannot write output file " + quoted (output));

        d.outputTemp = std::make_unique<juce::TemporaryFile> (output);
        auto stream = d.outputTemp->getFile().createOutputStream();

        if (stream == nullptr || ! stream->openedOk())
            return juce::Result::fail ("cannot write output file " + quoted (output));
        d.outputStream = stream.get();

        d.writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), d.reader->sampleRate, 2, 32, {}, 0));
        if (d.writer == nullptr)
            return juce::Result::fail ("cannot write output file " + quoted (output));
        stream.release(); // the writer owns it now
    }

    if (options.writeStateFile.has_value() && options.writeStateFile->isDirectory())
        return juce::Result::fail ("cannot write state file " + quoted (*options.writeStateFile));

    if (options.responseFile.has_value())
    {
        d.responseTemp = options.responseFile->isDirectory() ? nullptr : writableTemporaryFor (*options.responseFile);
        if (d.responseTemp == nullptr)
            return juce::Result::fail ("cannot write response picture " + quoted (*options.responseFile));
    }

    // 2. Configure the processor in the order a host does.
    d.processor = std::make_unique<Dovedez_HalvornAudioProcessor>();
    d.processor->setIRLibraryRoot (options.irRoot.value_or (juce::File()));

    // An offline host: requests are served in the block that sees them, so the
    // render and the response picture do not depend on a worker's timing.
    d.processor->setNonRealtime (true);
    d.processor->setNonRealtime (true); // an offline render: every request served in its own block

    if (options.rendersAudio())
    {
        d.processor->setPlayConfigDetails (d.inputChannels, 2, d.reader->sampleRate, options.blockSize);
        d.processor->prepareToPlay (d.reader->sampleRate, options.blockSize);
    }
    else if (options.responseFile.has_value())
    {
        d.processor->setPlayConfigDetails (1, 2, responseOnlySampleRate, options.blockSize);
        d.processor->prepareToPlay (responseOnlySampleRate, options.blockSize);
    }

    if (options.stateFile.has_value())
        d.processor->setStateInformation (d.stateToRestore.getData(), (int) d.stateToRestore.getSize());

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    for (const auto& setting : options.settings)
        d.processor->setParameter (setting.parameterIndex, setting.value);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (options.writeStateFile.has_value())
        d.processor->getStateInformation (d.stateToWrite);

    // 3. Produce.
    if (options.rendersAudio())
    {
        // A data chunk cut short is rendered as far as it goes, not as far as it claims.
        const auto totalSamples = juce::jmin (d.reader->lengthInSamples, d.inputFrames);
        ProgressBar progress (err, showProgress, totalSamples);
        juce::AudioBuffer<float> block (2, options.blockSize);
        juce::MidiBuffer midi;

        for (juce::int64 position = 0; position < totalSamples; position += options.blockSize)
        {
            const auto length = (int) juce::jmin ((juce::int64) options.blockSize, totalSamples - position);

            // The processor may reshape the buffer; give it the host's shape every block.
            block.setSize (2, length, false, false, true);
            block.clear();
            d.reader->read (block.getArrayOfWritePointers(), d.inputChannels, position, length);

            d.processor->processBlock (block, midi);

            ++summary.blocksRendered;
            if (d.processor->getParameterValue (ParameterTable::has_clipped) == 1.0f)
                ++summary.blocksMuted;
            summary.peak = juce::jmax (summary.peak, block.getMagnitude (0, length));

            if (! d.writer->writeFromAudioSampleBuffer (block, 0, length))
                return juce::Result::fail ("cannot write output file " + quoted (*options.outputFile));

            progress.update (position + length);
        }

        progress.finish();
    }

    if (options.responseFile.has_value())
    {
        const auto drawn = drawResponse (*d.processor, options.blockSize, d.responseTemp->getFile(), *options.responseFile);
        if (drawn.failed())
            return drawn;
    }

    // Every output is complete in its temporary file before any target changes.
    if (options.rendersAudio())
    {
        // The last samples and the header reach the disk only when flushed; a full
        // disk shows there, so the size written is checked against the file.
        d.writer->flush();
        d.outputStream->flush();
        const auto bytesWritten = d.outputStream->getPosition();
        const auto flushedOk = d.outputStream->getStatus().wasOk();
        d.writer.reset(); // rewrites the header in place and closes the file
        d.outputStream = nullptr;

        if (! flushedOk || d.outputTemp->getFile().getSize() != bytesWritten)
            return juce::Result::fail ("cannot write output file " + quoted (*options.outputFile));
    }

    std::unique_ptr<juce::TemporaryFile> stateTemp;
    if (options.writeStateFile.has_value())
    {
        stateTemp = std::make_unique<juce::TemporaryFile> (*options.writeStateFile);
        if (! writeWhole (stateTemp->getFile(), d.stateToWrite))
            return juce::Result::fail ("cannot write state file " + quoted (*options.writeStateFile));
    }

    // 4. Commit: only now do the targets change.
    if (options.rendersAudio() && ! d.outputTemp->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write output file " + quoted (*options.outputFile));

    if (options.responseFile.has_value() && ! d.responseTemp->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write response picture " + quoted (*options.responseFile));

    if (stateTemp != nullptr && ! stateTemp->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write state file " + quoted (*options.writeStateFile));

    if (options.rendersAudio())
        out << describe (summary) << std::endl;

    return juce::Result::ok();
}
