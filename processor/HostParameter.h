#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

class Dovedez_HalvornAudioProcessor;

/** One of the processor's 41 values as a plug-in host sees it.

    Hosts think in normalised values (0..1) with a default; the processor keeps
    the values as the editor and the state document know them (presence 1..5,
    balance -1..1 ...). This maps one onto the other with the real range, step
    and default of each parameter, so a host that writes every default at load
    leaves the processor at its defaults.

    Threading: getValue and setValue may be called on any thread, the audio
    thread included; they only read and store atomics.
*/
class HostParameter : public juce::AudioProcessorParameterWithID
{
public:
    HostParameter (Dovedez_HalvornAudioProcessor& owner, int tableIndex);

    float normalise (float value) const noexcept;
    float denormalise (float normalised) const noexcept;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override;
    Category getCategory() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    const ParameterTable::Entry& entry() const noexcept { return ParameterTable::entries[(size_t) index]; }

    Dovedez_HalvornAudioProcessor& processor;
    const int index;
};
