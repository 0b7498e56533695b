#pragma once

#include "processor/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** A minimal plug-in host on JUCE's VST3PluginFormat and LV2PluginFormat, for
    the plug-in tests. A bundle's format follows from its extension (.vst3 or
    .lv2). Everything here runs on the test's main thread, which is the
    message thread, except processBlockAsHost, which is the audio thread's call. */
namespace PluginHost
{
    enum class Format
    {
        vst3,
        lv2
    };

    /** "VST3" or "LV2", as JUCE names the formats. */
    juce::String formatName (Format format);

    /** The bundle of the format that the build made. */
    juce::File builtBundle (Format format);
    juce::File builtVst3Bundle();

    /** The folder of the bundle's binary, where its IR library lives. */
    juce::File binaryFolder (const juce::File& bundle);

    /** Scans a bundle; throws when the plug-in is not found exactly once.
        An LV2 bundle is found through an LV2 search path of its own, and
        refused when a copy installed on the default LV2 paths would shadow it. */
    juce::PluginDescription describe (const juce::File& bundle);

    /** Loads and prepares a stereo instance. Offline mode makes the plug-in
        serve every request inside the block that sees it, so outputs are
        deterministic; live mode serves them on its worker thread. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double rate, int maxBlock,
                                                     bool offline = true);

    /** One block as the audio thread of a host calls it. JUCE's LV2 host
        restores a state under the processor's callback lock (the plug-in does
        not declare thread-safe restore), so for LV2 the block runs under that
        lock as in JUCE's AudioProcessorPlayer; VST3 blocks run without it, so
        that the plug-in's own concurrency is what is tested there. */
    void processBlockAsHost (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& block,
                             juce::MidiBuffer& midi);

    /** Runs input through the processor in blocks of the given length (the last may be shorter). */
    juce::AudioBuffer<float> process (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                      int blockLength);

    /** The id under which a host keeps a parameter in its sessions and
        automation: LV2 hosts the parameter's URI, VST3 hosts the number JUCE's
        wrapper makes of the identifier (its hash, top bit clear). */
    juce::String hostParameterId (Format format, const juce::String& identifier);

    /** The host's parameter of an identifier (found by its host id, as a
        session finds it), or nullptr. */
    juce::AudioProcessorParameter* parameterFor (juce::AudioPluginInstance& instance, const juce::String& identifier);

    /** The host's parameter with that host id, or nullptr. */
    juce::AudioProcessorParameter* parameterWithHostId (juce::AudioProcessor& instance, const juce::String& hostId);

    /** The instance's format. */
    Format formatOf (const juce::AudioPluginInstance& instance);

    /** The plug-in's own state block inside the host's saved state: the VST3
        component's chunk, or the string property JUCE's LV2 wrapper stores
        in the LV2 state. Empty when the host's state holds none. */
    juce::MemoryBlock pluginState (juce::AudioPluginInstance& instance);

    /** Gives the plug-in a state block as its own, as a host restoring a session does. */
    void restorePluginState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);

    /** Gives a VST3 instance a .vstpreset file's content as a host's preset
        browser does; false when the instance refused it (or is no VST3). */
    bool loadVst3PresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes);

    /** The stored values the plug-in reports through its saved state, in index order (41 entries). */
    std::vector<float> storedValues (juce::AudioPluginInstance& instance);

    /** Largest absolute difference between two buffers of the same shape; +inf when shapes differ. */
    double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    /** True when every sample is finite and none is subnormal. */
    bool allFiniteAndNormal (const juce::AudioBuffer<float>& buffer);
}
