#include "processor/StateDocument.h"

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace StateDocument
{
    namespace
    {
        static_assert (numElements == ParameterTable::numStoredParameters + 1,
                       "a document holds the stored parameters and totalNumParam");

        // The element names are the parameters' identifiers, in the order saved
        // states have; totalNumParam closes the document.
        const std::array<Row, numElements>& rows() noexcept
        {
            static const auto all = []
            {
                std::array<Row, numElements> made {};
                for (size_t i = 0; i < ParameterTable::stateOrder.size(); ++i)
                {
                    const auto index = ParameterTable::stateOrder[i];
                    made[i] = { ParameterTable::entries[(size_t) index].identifier, index };
                }
                made.back() = { "totalNumParam", ParameterTable::numParameters };
                return made;
            }();
            return all;
        }

        // The framework's plain double-to-text conversion: six significant digits.
        juce::String numberText (float value)
        {
            return juce::String (static_cast<double> (value));
        }

        /** The deepest element nesting a state may have. A saved state has two
            levels; the framework's parser descends recursively, so a document of
            a million nested elements would exhaust the stack before it returns. */
        constexpr size_t maxNestingDepth = 64;

        /** The framework's parser is lenient: it accepts a text cut inside a closing
            tag and closing tags that name another element. A saved state must be a
            complete document, so the tags are checked to nest properly (and not too
            deeply) before the parser sees them, in one pass over the text. */
        bool tagsNestProperly (std::string_view text)
        {
            std::vector<std::string_view> open;
            bool sawElement = false;
            size_t at = 0;

            const auto startsWith = [&text] (size_t pos, std::string_view prefix)
            {
                return text.compare (pos, prefix.size(), prefix) == 0;
            };

            for (;;)
            {
                at = text.find ('<', at);
                if (at == std::string_view::npos)
                    break;

                const auto skipPast = [&] (std::string_view terminator)
                {
                    const auto end = text.find (terminator, at);
                    at = end == std::string_view::npos ? end : end + terminator.size();
                    return end != std::string_view::npos;
                };

                if (startsWith (at, "<?"))
                {
                    if (! skipPast ("?>")) return false;
                    continue;
                }
                if (startsWith (at, "<!--"))
                {
                    if (! skipPast ("-->")) return false;
                    continue;
                }
                if (startsWith (at, "<![CDATA["))
                {
                    if (! skipPast ("]]>")) return false;
                    continue;
                }
                if (startsWith (at, "<!"))
                {
                    if (! skipPast (">")) return false;
                    continue;
                }

                // An element tag; a '>' inside a quoted attribute value does not end it.
                size_t end = at + 1;
                char quote = 0;
                for (; end < text.size(); ++end)
                {
                    const auto c = text[end];
                    if (quote != 0)
                    {
                        if (c == quote) quote = 0;
                    }
                    else if (c == '"' || c == '\'') quote = c;
                    else if (c == '>') break;
                }
                if (end >= text.size())
                    return false;

                const auto tag = text.substr (at + 1, end - at - 1);
                at = end + 1;

                if (! tag.empty() && tag.front() == '/')
                {
                    auto name = tag.substr (1);
                    while (! name.empty() && std::isspace ((unsigned char) name.front())) name.remove_prefix (1);
                    while (! name.empty() && std::isspace ((unsigned char) name.back())) name.remove_suffix (1);

                    if (open.empty() || open.back() != name)
                        return false;
                    open.pop_back();
                }
                else if (tag.empty() || tag.back() != '/')
                {
                    if (sawElement && open.empty())
                        return false; // a second root
                    if (open.size() >= maxNestingDepth)
                        return false;
                    open.push_back (tag.substr (0, tag.find_first_of (" \t\r\n")));
                }

                sawElement = true;
            }

            return sawElement && open.empty();
        }

        /** The text getXmlFromBinary would parse, if it accepts the header:
            at most n bytes after it, up to the first zero byte. */
        std::optional<std::string_view> containerText (const void* data, int sizeInBytes)
        {
            if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicNumber)
                return std::nullopt;

            const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
            if (length <= 0)
                return std::nullopt;

            const auto* text = static_cast<const char*> (data) + 8;
            const auto bytes = (size_t) juce::jmin (sizeInBytes - 8, length);
            return std::string_view (text, strnlen (text, bytes));
        }

        int indexOfElement (const juce::String& tagName) noexcept
        {
            for (const auto& r : rows())
                if (tagName.equalsIgnoreCase (r.elementName))
                    return r.parameterIndex;
            return -1;
        }
    }

    const Row& row (int documentPosition) noexcept
    {
        return rows()[(size_t) documentPosition];
    }

    juce::String makeXmlText (const float* parameterValues)
    {
        juce::String text ("<Root>");
        text.preallocateBytes (2048);

        for (const auto& r : rows())
        {
            const auto value = r.parameterIndex < ParameterTable::numParameters
                                 ? numberText (parameterValues[r.parameterIndex])
                                 : juce::String (ParameterTable::numParameters);
            text << "<" << r.elementName << ">" << value << "</" << r.elementName << ">";
        }

        return text + "</Root>";
    }

    void writeContainer (const juce::String& xmlText, juce::MemoryBlock& dest)
    {
        const auto utf8 = xmlText.toUTF8();
        const auto textBytes = utf8.sizeInBytes() - 1;

        dest.reset();
        juce::MemoryOutputStream out (dest, false);
        out.writeInt ((int) magicNumber);             // little-endian
        out.writeInt ((int) textBytes);
        out.write (utf8.getAddress(), textBytes);
        out.writeByte (0);
    }

    std::optional<std::vector<RestoredValue>> readContainer (const void* data, int sizeInBytes)
    {
        // Checked before the framework's parser runs: its strings walk UTF-8
        // without bounds checks, and it recurses once per nesting level.
        const auto text = containerText (data, sizeInBytes);

        if (! text.has_value()
            || ! juce::CharPointer_UTF8::isValidString (text->data(), (int) text->size())
            || ! tagsNestProperly (*text))
            return std::nullopt;

        const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

        if (xml == nullptr)
            return std::nullopt;

        std::vector<RestoredValue> values;

        for (const auto* child : xml->getChildIterator())
        {
            if (! child->isTextElement())
            {
                const auto index = indexOfElement (child->getTagName());

                if (index >= 0)
                    values.push_back ({ index, (float) child->getAllSubText().getDoubleValue() });
            }
        }

        return values;
    }
}
