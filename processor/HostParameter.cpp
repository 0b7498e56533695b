#include "processor/HostParameter.h"

#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <cmath>

namespace
{
    using Kind = ParameterTable::Kind;
}

HostParameter::HostParameter (Dovedez_HalvornAudioProcessor& owner, int tableIndex)
    : AudioProcessorParameterWithID (juce::ParameterID { ParameterTable::entries[(size_t) tableIndex].identifier, 1 },
                                     ParameterTable::entries[(size_t) tableIndex].identifier),
      processor (owner), index (tableIndex)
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
        case Kind::flag:     return n >= 0.5f ? 1.0f : 0.0f;
        case Kind::stepped:  return e.minimum + std::round (n * (e.maximum - e.minimum));
        case Kind::continuous:
        default:             return e.minimum + n * (e.maximum - e.minimum);
    }
}

float HostParameter::getValue() const
{
    return normalise (processor.getParameterValue (index));
}

void HostParameter::setValue (float newValue)
{
    if (std::isfinite (newValue))
        processor.setParameterFromHost (index, denormalise (newValue));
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
        case Kind::flag:     return 2;
        case Kind::stepped:  return (int) (e.maximum - e.minimum) + 1;
        case Kind::continuous:
        default:             return juce::AudioProcessor::getDefaultNumParameterSteps();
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

bool HostParameter::isAutomatable() const
{
    // Requests and the clip status are the processor's own hand-shake, not choices.
    return entry().kind != Kind::flag;
}

juce::AudioProcessorParameter::Category HostParameter::getCategory() const
{
    return index == ParameterTable::has_clipped ? outputMeter : genericParameter;
}

juce::String HostParameter::getText (float normalisedValue, int maximumStringLength) const
{
    return juce::String (denormalise (normalisedValue), 0).substring (0, maximumStringLength);
}

float HostParameter::getValueForText (const juce::String& text) const
{
    return normalise ((float) text.getDoubleValue());
}
