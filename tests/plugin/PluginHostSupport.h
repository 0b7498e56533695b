#pragma once

#include "processor/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** A minimal VST3 host on JUCE's VST3PluginFormat, for the plug-in tests. */
namespace PluginHost
{
    /** The bundle the build made. */
    juce::File builtVst3Bundle();

    /** The folder of the bundle's binary, where its IR library lives. */
    juce::File binaryFolder (const juce::File& vst3Bundle);

    /** Scans a bundle; throws when it does not hold exactly one plug-in. */
    juce::PluginDescription describe (const juce::File& vst3Bundle);

    /** Loads and prepares a stereo instance. Offline mode makes the plug-in
        serve every request inside the block that sees it, so outputs are
        deterministic; live mode serves them on its worker thread. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& vst3Bundle, double rate, int maxBlock,
                                                     bool offline = true);

    /** Runs input through the processor in blocks of the given length (the last may be shorter). */
    juce::AudioBuffer<float> process (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                      int blockLength);

    /** The host's parameter whose name is the identifier, or nullptr. */
    juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& instance, const juce::String& identifier);

    /** The plug-in's own state block inside the host's saved state (the VST3 component's chunk). */
    juce::MemoryBlock componentState (juce::AudioPluginInstance& instance);

    /** Gives the plug-in a state block as its component state, as a host restoring a session does. */
    void restoreComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);

    /** The stored values the plug-in reports through its saved state, in index order (41 entries). */
    std::vector<float> storedValues (juce::AudioPluginInstance& instance);

    /** Largest absolute difference between two buffers of the same shape; +inf when shapes differ. */
    double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    /** True when every sample is finite. */
    bool allFinite (const juce::AudioBuffer<float>& buffer);
}
