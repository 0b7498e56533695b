#include "PluginHostSupport.h"

#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
    // The hosted plug-in talks to the host's message thread; the test
    // process's main thread is that thread for the whole run.
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override    { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juce.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
}

namespace PluginHost
{
    juce::File builtVst3Bundle()
    {
        return juce::File (HALVORN_TEST_VST3_BUNDLE);
    }

    juce::File binaryFolder (const juce::File& vst3Bundle)
    {
        return vst3Bundle.getChildFile ("Contents").getChildFile (HALVORN_TEST_PLUGIN_ARCH_DIR);
    }

    juce::PluginDescription describe (const juce::File& vst3Bundle)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, vst3Bundle.getFullPathName());

        if (found.size() != 1)
            throw std::runtime_error ("expected one plug-in in " + vst3Bundle.getFullPathName().toStdString()
                                      + ", found " + std::to_string (found.size()));
        return *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& vst3Bundle, double rate, int maxBlock, bool offline)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (describe (vst3Bundle), rate, maxBlock, error);

        if (instance == nullptr)
            throw std::runtime_error ("cannot load the plug-in: " + error.toStdString());

        // The processor's buses are off until a host switches them on, as
        // VST3 hosts do with the main buses.
        instance->enableAllBuses();
        instance->setNonRealtime (offline);
        instance->prepareToPlay (rate, maxBlock);
        return instance;
    }

    juce::AudioBuffer<float> process (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                      int blockLength)
    {
        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
        juce::AudioBuffer<float> block (channels, blockLength);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockLength)
        {
            const auto n = juce::jmin (blockLength, input.getNumSamples() - start);
            block.setSize (channels, n, false, false, true);
            block.clear();

            for (int ch = 0; ch < juce::jmin (channels, input.getNumChannels()); ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);

            processor.processBlock (block, midi);

            for (int ch = 0; ch < juce::jmin (channels, output.getNumChannels()); ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);
        }

        return output;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& instance, const juce::String& identifier)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (1024) == identifier)
                return p;
        return nullptr;
    }

    juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        juce::MemoryBlock component;
        if (xml != nullptr)
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
        return component;
    }

    void restoreComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (xml, hostState);
        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    std::vector<float> storedValues (juce::AudioPluginInstance& instance)
    {
        const auto state = componentState (instance);
        const auto restored = StateDocument::readContainer (state.getData(), (int) state.getSize());

        std::vector<float> values ((size_t) ParameterTable::numParameters, std::numeric_limits<float>::quiet_NaN());
        if (restored.has_value())
            for (const auto& v : *restored)
                if (ParameterTable::isValidIndex (v.parameterIndex))
                    values[(size_t) v.parameterIndex] = v.value;
        return values;
    }

    double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return std::numeric_limits<double>::infinity();

        double worst = 0.0;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs ((double) a.getSample (ch, i) - (double) b.getSample (ch, i)));
        return worst;
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }
}
