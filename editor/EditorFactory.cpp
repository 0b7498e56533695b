/*
 * Allocates an editor bound to the given processor; the caller owns it.
 */
#include "editor/Dovedez_HalvornAudioProcessorEditor.h"

juce::AudioProcessorEditor* createHalvornEditor (Dovedez_HalvornAudioProcessor& processor)
{
    return new Dovedez_HalvornAudioProcessorEditor (processor);
}
