/*
 * Collects written bytes in a 64 KiB buffer and passes them to a descriptor at explicit offsets.
 * Both public constructors go through the private one, which takes the descriptor and the result
 * of opening it together. write() fills the buffer; flush(), setPosition() and the destructor
 * empty it through writeBuffer(), which moves `position` on. A failure stays in `status`, and
 * write() refuses from then on.
 */
#include "file_io/StagingOutputStream.h"

#include "file_io/FileKind.h"
#include "file_io/StagedFile.h"
#include "file_io/StagingDescriptor.h"

#include <cstring>

namespace
{
    /** The reason is read at once, before anything else can change errno. */
    StagingOutputStream::Opened opened (int descriptor)
    {
        return { descriptor, descriptor < 0 ? juce::Result::fail (lastSystemError()) : juce::Result::ok() };
    }
}

StagingOutputStream::StagingOutputStream (const juce::File& file)
    : StagingOutputStream (opened (StagingDescriptor::openEmptied (file)))
{
}

StagingOutputStream::StagingOutputStream (const StagedFile& staged, Opening opening)
    : StagingOutputStream (opened (opening == Opening::emptied ? staged.getStaging().openEmptied() : staged.getStaging().openInPlace()))
{
}

StagingOutputStream::StagingOutputStream (const Opened& file)
    : descriptor (file.descriptor),
      buffer (bufferSize),
      status (file.status)
{
}

StagingOutputStream::~StagingOutputStream()
{
    if (descriptor < 0)
        return;
    // Nobody can read the outcome of this last write; a caller that needs it calls flush() and
    // then getStatus() first.
    writeBuffer();
    StagingDescriptor::close (descriptor);
}

bool StagingOutputStream::writeBuffer()
{
    for (size_t done = 0; done < buffered;)
    {
        const auto n = StagingDescriptor::writeSome (descriptor, position, buffer.get() + done, buffered - done);
        // A short write is retried: the next one gives the system's reason.
        if (n <= 0)
        {
            status = juce::Result::fail (n < 0 ? lastSystemError() : juce::String ("the system took no more bytes"));
            // The rest is dropped, so neither flush() nor the destructor tries it again.
            buffered = 0;
            return false;
        }
        // With 65536 bytes buffered and 40000 taken, the next call offers 25536, from 40000
        // further on.
        done += (size_t) n;
        position += n;
    }
    buffered = 0;
    return true;
}

void StagingOutputStream::flush()
{
    if (descriptor >= 0 && writeBuffer() && ! StagingDescriptor::sync (descriptor))
        status = juce::Result::fail (lastSystemError());
}

bool StagingOutputStream::setPosition (juce::int64 newPosition)
{
    // Buffered bytes belong at the old position, so they go out before it changes.
    if (descriptor < 0 || ! writeBuffer())
        return false;
    if (! StagingDescriptor::seek (descriptor, newPosition))
    {
        status = juce::Result::fail (lastSystemError());
        return false;
    }
    position = newPosition;
    return true;
}

bool StagingOutputStream::write (const void* data, size_t numBytes)
{
    if (descriptor < 0 || status.failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        // A full buffer waits until more arrives: 70000 bytes into an empty one write out 65536
        // and leave 4464 buffered.
        if (buffered == bufferSize && ! writeBuffer())
            return false;
        const auto taken = juce::jmin (numBytes, bufferSize - buffered);
        std::memcpy (buffer.get() + buffered, bytes, taken);
        buffered += taken;
        bytes += taken;
        numBytes -= taken;
    }
    return true;
}
