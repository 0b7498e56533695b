#include "processor/HostParameter.h"

#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <cmath>
#include <iterator>

namespace
{
    using Kind = ParameterTable::Kind;
    using P = ParameterTable::Index;

    // The pieces of the IR file names, as a user reads them; index = value.
    const char* const positionNames[] = { "cap", "edge", "cone near", "cone far" };
    const char* const distanceNames[] = { "grill", "1 inch", "2 inch", "1 foot", "2 foot", "4 foot" };

    enum class Display
    {
        onOff,
        position,
        distance,
        number,
        micBalance,
        dryWet
    };

    Display displayOf (int index) noexcept
    {
        switch (index)
        {
            case P::mic1_position:
            case P::mic2_position: return Display::position;
            case P::mic1_distance:
            case P::mic2_distance: return Display::distance;
            case P::balance:       return Display::micBalance;
            case P::room_balance:  return Display::dryWet;
            default:               break;
        }
        return ParameterTable::entries[(size_t) index].kind == Kind::stepped ? Display::number : Display::onOff;
    }

    juce::AudioProcessorParameter::Category categoryOf (int index)
    {
        // Requests and the clip status are the processor's own hand-shake, not
        // choices. A meter category is how a JUCE plug-in says "read-only" to
        // hosts (the VST3 wrapper sets kIsReadOnly for it); the requests are
        // no meters, but hosts must only read them all the same.
        if (index == P::has_clipped)
            return juce::AudioProcessorParameter::outputMeter;
        if (ParameterTable::entries[(size_t) index].kind == Kind::flag)
            return juce::AudioProcessorParameter::otherMeter;
        return juce::AudioProcessorParameter::genericParameter;
    }

    juce::AudioProcessorParameterWithIDAttributes attributesOf (int index)
    {
        return juce::AudioProcessorParameterWithIDAttributes()
            .withAutomatable (ParameterTable::entries[(size_t) index].kind != Kind::flag)
            .withCategory (categoryOf (index));
    }

    /** "Mic 1 70% / Mic 2 30%", or "70/30" where that does not fit. */
    juce::String split (const char* first, const char* second, int firstPercent, int maximumStringLength)
    {
        firstPercent = juce::jlimit (0, 100, firstPercent);
        const auto secondPercent = 100 - firstPercent;
        auto full = juce::String (first) + " " + juce::String (firstPercent) + "% / " + second + " "
                  + juce::String (secondPercent) + "%";
        if (full.length() <= maximumStringLength)
            return full;
        return (juce::String (firstPercent) + "/" + juce::String (secondPercent)).substring (0, maximumStringLength);
    }

    bool isNumber (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE ") && text.containsAnyOf ("0123456789");
    }

    /** The percentage written next to a word ("wet 30%" or "30% wet"), if any. */
    std::optional<float> percentNextTo (const juce::String& text, const juce::String& word)
    {
        if (! text.contains (word))
            return std::nullopt;

        const auto after = text.fromFirstOccurrenceOf (word, false, false).trimStart();
        if (after.isNotEmpty() && juce::CharacterFunctions::isDigit (after[0]))
            return after.getFloatValue();

        const auto before = text.upToFirstOccurrenceOf (word, false, false).trimEnd().trimCharactersAtEnd ("%").trimEnd();
        const auto number = before.fromLastOccurrenceOf (" ", false, false);
        if (isNumber (number))
            return number.getFloatValue();
        return std::nullopt;
    }

    /** The first share of "70/30" (the second is what is left of 100). */
    std::optional<float> firstShareOf (const juce::String& text)
    {
        if (! text.containsChar ('/'))
            return std::nullopt;
        const auto first = text.upToFirstOccurrenceOf ("/", false, false).trim().trimCharactersAtEnd ("%").trim();
        return isNumber (first) ? std::optional<float> (first.getFloatValue()) : std::nullopt;
    }

    template <size_t count>
    std::optional<float> indexOfName (const char* const (&names)[count], const juce::String& text)
    {
        for (size_t i = 0; i < count; ++i)
            if (text == names[i])
                return (float) i;
        return std::nullopt;
    }
}

//==============================================================================
HostParameter::HostParameter (Dovedez_HalvornAudioProcessor& owner, int tableIndex)
    : RangedAudioParameter (juce::ParameterID { ParameterTable::entries[(size_t) tableIndex].identifier, 1 },
                            ParameterTable::entries[(size_t) tableIndex].name,
                            attributesOf (tableIndex)),
      processor (owner),
      index (tableIndex),
      range (ParameterTable::entries[(size_t) tableIndex].minimum, ParameterTable::entries[(size_t) tableIndex].maximum,
             ParameterTable::entries[(size_t) tableIndex].step)
{
}

float HostParameter::normalise (float value) const noexcept
{
    const auto& e = entry();
    if (! std::isfinite (value))
        return normalise (e.defaultValue);
    return juce::jlimit (0.0f, 1.0f, (value - e.minimum) / (e.maximum - e.minimum));
}

float HostParameter::denormalise (float normalised) const noexcept
{
    const auto& e = entry();
    const auto n = juce::jlimit (0.0f, 1.0f, normalised);

    switch (e.kind)
    {
        case Kind::toggle:
        case Kind::flag:       return n >= 0.5f ? 1.0f : 0.0f;
        case Kind::stepped:    return e.minimum + std::round (n * (e.maximum - e.minimum));
        case Kind::continuous:
        default:               return e.minimum + n * (e.maximum - e.minimum);
    }
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    // Hosts ask for short names (VST3 short titles are 8 characters): a
    // cut-off "Mic 1 Pr" says less than "M1 Pres".
    juce::String full (entry().name);
    if (full.length() <= maximumStringLength)
        return full;
    return juce::String (entry().shortName).substring (0, maximumStringLength);
}

float HostParameter::getValue() const
{
    return normalise (processor.getParameterValue (index));
}

void HostParameter::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    const auto landed = denormalise (newValue);
    processor.setParameterFromHost (index, landed);

    // A switch or a step holds one of its values only; a host keeps what it
    // wrote (the VST3 controller caches it) and would read back, and later
    // save, a value between two that the processor neither stores nor plays.
    if (isDiscrete() && normalise (landed) != newValue)
        processor.tellHostWhereItsWriteLanded (index);
}

float HostParameter::getDefaultValue() const
{
    return normalise (entry().defaultValue);
}

int HostParameter::getNumSteps() const
{
    const auto& e = entry();
    switch (e.kind)
    {
        case Kind::toggle:
        case Kind::flag:       return 2;
        case Kind::stepped:    return (int) (e.maximum - e.minimum) + 1;
        case Kind::continuous:
        default:               return juce::AudioProcessor::getDefaultNumParameterSteps();
    }
}

bool HostParameter::isDiscrete() const
{
    return entry().kind != Kind::continuous;
}

bool HostParameter::isBoolean() const
{
    return entry().kind == Kind::toggle || entry().kind == Kind::flag;
}

juce::String HostParameter::getText (float normalisedValue, int maximumStringLength) const
{
    if (! std::isfinite (normalisedValue))
        normalisedValue = getDefaultValue();
    return textForValue (denormalise (normalisedValue), maximumStringLength);
}

float HostParameter::getValueForText (const juce::String& text) const
{
    // Text that names no value leaves the value as it is.
    if (const auto value = valueForText (text))
        return normalise (*value);
    return getValue();
}

juce::String HostParameter::textForValue (float value, int maximumStringLength) const
{
    if (! std::isfinite (value))
        value = entry().defaultValue;

    juce::String text;
    switch (displayOf (index))
    {
        case Display::onOff:      text = value >= 0.5f ? "On" : "Off"; break;
        case Display::position:   text = positionNames[juce::jlimit (0, 3, juce::roundToInt (value))]; break;
        case Display::distance:   text = distanceNames[juce::jlimit (0, 5, juce::roundToInt (value))]; break;
        case Display::number:     text = juce::String (juce::roundToInt (value)); break;
        // -1 is microphone 1 alone, +1 microphone 2 alone.
        case Display::micBalance: return split ("Mic 1", "Mic 2", 100 - juce::roundToInt ((value + 1.0f) * 50.0f), maximumStringLength);
        // 0 is the close microphones alone (dry), 1 the room alone (wet).
        case Display::dryWet:     return split ("Dry", "Wet", 100 - juce::roundToInt (value * 100.0f), maximumStringLength);
    }
    return text.substring (0, maximumStringLength);
}

std::optional<float> HostParameter::valueForText (const juce::String& text) const
{
    return valueForText (index, text);
}

juce::StringArray HostParameter::wordsOf (int tableIndex)
{
    switch (displayOf (tableIndex))
    {
        case Display::onOff:      return { "Off", "On" };
        case Display::position:   return juce::StringArray (positionNames, (int) std::size (positionNames));
        case Display::distance:   return juce::StringArray (distanceNames, (int) std::size (distanceNames));
        case Display::number:
        case Display::micBalance:
        case Display::dryWet:     break;
    }
    return {};
}

std::optional<float> HostParameter::valueForText (int tableIndex, const juce::String& rawText)
{
    // The file names spell "cone_near"; hosts and users may type either.
    const auto text = rawText.trim().toLowerCase().replaceCharacter ('_', ' ');

    switch (displayOf (tableIndex))
    {
        case Display::onOff:
            if (text == "on" || text == "yes" || text == "true") return 1.0f;
            if (text == "off" || text == "no" || text == "false") return 0.0f;
            if (isNumber (text)) return text.getFloatValue() >= 0.5f ? 1.0f : 0.0f;
            return std::nullopt;

        case Display::position:
            if (const auto named = indexOfName (positionNames, text))
                return named;
            break;

        case Display::distance:
            if (text == "0 inch")
                return 0.0f;
            if (const auto named = indexOfName (distanceNames, text))
                return named;
            break;

        case Display::micBalance:
            if (const auto second = percentNextTo (text, "mic 2")) return *second / 50.0f - 1.0f;
            if (const auto first = percentNextTo (text, "mic 1")) return 1.0f - *first / 50.0f;
            if (const auto first = firstShareOf (text)) return 1.0f - *first / 50.0f;
            break;

        case Display::dryWet:
            if (const auto wet = percentNextTo (text, "wet")) return *wet / 100.0f;
            if (const auto dry = percentNextTo (text, "dry")) return 1.0f - *dry / 100.0f;
            if (const auto dry = firstShareOf (text)) return 1.0f - *dry / 100.0f;
            break;

        case Display::number:
            break;
    }

    // A number is the value itself, as the editor's value boxes show it.
    if (isNumber (text))
        return text.getFloatValue();
    return std::nullopt;
}

//==============================================================================
namespace
{
    // Every change wakes the thread; this only bounds a wake-up lost to a fault.
    constexpr int safetyNetIntervalMs = 10000;
}

HostNotifier::HostNotifier (std::function<void (int)> tellHost)
    : juce::Thread (threadName), tell (std::move (tellHost))
{
}

HostNotifier::~HostNotifier()
{
    close();
}

void HostNotifier::close()
{
    stopThreadAndWait();
    cancelPendingUpdate();
}

void HostNotifier::start()
{
    if (! isThreadRunning())
        startThread();
}

void HostNotifier::stop()
{
    stopThreadAndWait();

    // Changes the thread had no time to pass on are not kept from the host
    // until the next start (stop never runs on the audio thread).
    if (anyPending.exchange (false, std::memory_order_acq_rel))
        triggerAsyncUpdate();
}

void HostNotifier::stopThreadAndWait()
{
    signalThreadShouldExit();
    wakeSignal.post();
    stopThread (-1);
}

bool HostNotifier::mark (int index) noexcept
{
    if (! ParameterTable::isValidIndex (index))
        return false;

    pending[(size_t) index].store (true, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);

    // On the message thread the update runs after the current call returns.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return true;
    triggerAsyncUpdate();
    return false;
}

void HostNotifier::markChanged (int index) noexcept
{
    // Not running (before prepareToPlay), the post waits for start.
    if (mark (index))
        wakeSignal.post();
}

void HostNotifier::markChangedAfterTheWrite (int index) noexcept
{
    mark (index);
}

void HostNotifier::passOnMarked() noexcept
{
    if (anyPending.load (std::memory_order_acquire))
        wakeSignal.post();
}

void HostNotifier::run()
{
    while (! threadShouldExit())
    {
        if (anyPending.exchange (false, std::memory_order_acq_rel))
            triggerAsyncUpdate();
        wakeSignal.waitFor (safetyNetIntervalMs);
    }
}

void HostNotifier::handleAsyncUpdate()
{
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].exchange (false, std::memory_order_acquire))
            tell ((int) i);
}
