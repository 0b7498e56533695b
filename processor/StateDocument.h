#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The processor's saved state: an XML document of the parameter values in the
    framework's binary XML container.

    The bytes are written here rather than by AudioProcessor::copyXmlToBinary,
    because that call now puts an XML declaration before the root; saved states
    must stay byte-for-byte the single-line document without one. Reading goes
    through AudioProcessor::getXmlFromBinary, which accepts both forms.

    Pure functions of their arguments; safe on any thread.
*/
namespace StateDocument
{
    /** The container's first word, the bytes "VC2!". */
    constexpr juce::uint32 magicNumber = 0x21324356;

    /** Number of elements in a saved document (40 parameters and totalNumParam). */
    constexpr int numElements = 41;

    /** Element name and parameter index of one row, in document order.
        The last row, totalNumParam, has index 41, which no parameter answers to. */
    struct Row
    {
        const char* elementName;
        int parameterIndex;
    };

    const Row& row (int documentPosition) noexcept;

    /** The single-line XML text for the given parameter values (index order). */
    juce::String makeXmlText (const float* parameterValues);

    /** Replaces dest's content with magic, text length, the text and a zero byte. */
    void writeContainer (const juce::String& xmlText, juce::MemoryBlock& dest);

    /** One value found in a saved state. */
    struct RestoredValue
    {
        int parameterIndex;
        float value;
    };

    /** Reads a container. Nothing when it is rejected or its XML does not parse;
        otherwise the recognised elements in document order (names compared
        ignoring case, unknown ones skipped, totalNumParam included as index 41). */
    std::optional<std::vector<RestoredValue>> readContainer (const void* data, int sizeInBytes);
}
