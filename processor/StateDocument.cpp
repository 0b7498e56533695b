#include "processor/StateDocument.h"

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstring>

namespace StateDocument
{
    namespace
    {
        using P = ParameterTable::Index;

        // Each microphone's reload flag follows its choices; the global flags come last.
        const std::array<Row, numElements> rows {{
            { "mic1_is_activated", P::mic1_is_activated },
            { "mic1_is_selected_SM57", P::mic1_is_selected_SM57 },
            { "mic1_is_selected_C414", P::mic1_is_selected_C414 },
            { "mic1_is_selected_MD421", P::mic1_is_selected_MD421 },
            { "mic1_is_selected_SM7B", P::mic1_is_selected_SM7B },
            { "mic1_is_selected_U87", P::mic1_is_selected_U87 },
            { "mic1_position", P::mic1_position },
            { "mic1_distance", P::mic1_distance },
            { "amp1_presence", P::amp1_presence },
            { "ts1_is_selected", P::ts1_is_selected },
            { "solo1_is_selected", P::solo1_is_selected },
            { "mic1_load_new_IR", P::mic1_load_new_IR },
            { "mic2_is_activated", P::mic2_is_activated },
            { "mic2_is_selected_SM57", P::mic2_is_selected_SM57 },
            { "mic2_is_selected_C414", P::mic2_is_selected_C414 },
            { "mic2_is_selected_MD421", P::mic2_is_selected_MD421 },
            { "mic2_is_selected_SM7B", P::mic2_is_selected_SM7B },
            { "mic2_is_selected_U87", P::mic2_is_selected_U87 },
            { "mic2_position", P::mic2_position },
            { "mic2_distance", P::mic2_distance },
            { "amp2_presence", P::amp2_presence },
            { "ts2_is_selected", P::ts2_is_selected },
            { "solo2_is_selected", P::solo2_is_selected },
            { "mic2_load_new_IR", P::mic2_load_new_IR },
            { "balance", P::balance },
            { "room_balance", P::room_balance },
            { "room_is_activated", P::room_is_activated },
            { "room_is_selected_NT5", P::room_is_selected_NT5 },
            { "room_is_selected_U87", P::room_is_selected_U87 },
            { "ts_room_is_selected", P::ts_room_is_selected },
            { "live_room_is_selected", P::live_room_is_selected },
            { "dead_room_is_selected", P::dead_room_is_selected },
            { "room1_is_selected", P::room1_is_selected },
            { "room2_is_selected", P::room2_is_selected },
            { "solo_room_is_selected", P::solo_room_is_selected },
            { "room_presence", P::room_presence },
            { "room_load_new_IR", P::room_load_new_IR },
            { "create_new_IRsum", P::create_new_IRsum },
            { "eco_mode", P::eco_mode },
            { "eco_mode__was_toggled", P::eco_mode__was_toggled },
            { "totalNumParam", ParameterTable::numParameters },
        }};

        // The framework's plain double-to-text conversion: six significant digits.
        juce::String numberText (float value)
        {
            return juce::String (static_cast<double> (value));
        }

        /** The framework's parser is lenient: it accepts a text cut inside a closing
            tag and closing tags that name another element. A saved state must be a
            complete document, so the tags are checked to nest properly as well. */
        bool tagsNestProperly (const juce::String& text)
        {
            juce::StringArray open;
            bool sawElement = false;
            auto t = text.getCharPointer();

            for (;;)
            {
                t = juce::CharacterFunctions::find (t, (juce::juce_wchar) '<');
                if (t.isEmpty())
                    break;

                const auto rest = juce::String (t);
                const auto skipPast = [&t, &rest] (const char* terminator) -> bool
                {
                    const auto end = rest.indexOf (terminator);
                    if (end < 0)
                        return false;
                    t += end + (int) std::strlen (terminator);
                    return true;
                };

                if (rest.startsWith ("<?"))        { if (! skipPast ("?>")) return false; continue; }
                if (rest.startsWith ("<!--"))      { if (! skipPast ("-->")) return false; continue; }
                if (rest.startsWith ("<![CDATA[")) { if (! skipPast ("]]>")) return false; continue; }
                if (rest.startsWith ("<!"))        { if (! skipPast (">")) return false; continue; }

                // An element tag; a '>' inside a quoted attribute value does not end it.
                int end = 1;
                juce::juce_wchar quote = 0;
                for (; end < rest.length(); ++end)
                {
                    const auto c = rest[end];
                    if (quote != 0)      { if (c == quote) quote = 0; }
                    else if (c == '"' || c == '\'') quote = c;
                    else if (c == '>')   break;
                }
                if (end >= rest.length())
                    return false;

                const auto tag = rest.substring (1, end);
                t += end + 1;

                if (tag.startsWith ("/"))
                {
                    if (open.isEmpty() || open[open.size() - 1] != tag.substring (1).trim())
                        return false;
                    open.remove (open.size() - 1);
                }
                else if (! tag.endsWith ("/"))
                {
                    if (sawElement && open.isEmpty())
                        return false; // a second root
                    open.add (tag.initialSectionNotContaining (" \t\r\n"));
                }

                sawElement = true;
            }

            return sawElement && open.isEmpty();
        }

        /** The text getXmlFromBinary parses (it has accepted the header already). */
        juce::String containerText (const void* data, int sizeInBytes)
        {
            const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
            return juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
        }

        int indexOfElement (const juce::String& tagName) noexcept
        {
            for (const auto& r : rows)
                if (tagName.equalsIgnoreCase (r.elementName))
                    return r.parameterIndex;
            return -1;
        }
    }

    const Row& row (int documentPosition) noexcept
    {
        return rows[(size_t) documentPosition];
    }

    juce::String makeXmlText (const float* parameterValues)
    {
        juce::String text ("<Root>");
        text.preallocateBytes (2048);

        for (const auto& r : rows)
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
        const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

        if (xml == nullptr || ! tagsNestProperly (containerText (data, sizeInBytes)))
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
