#include "PluginHostSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

// What hosts do to a plug-in that a well-behaved renderer never does.
namespace
{
    using namespace PluginHost;

    constexpr int largestBlock = 4096;

    /** Block lengths a host may use: 1, up to the prepared maximum, and empty ones. */
    int nextBlockLength (std::mt19937& random)
    {
        switch (std::uniform_int_distribution<int> (0, 5) (random))
        {
            case 0:  return 0;
            case 1:  return 1;
            case 2:  return largestBlock;
            default: return std::uniform_int_distribution<int> (1, largestBlock) (random);
        }
    }

    float hostileValue (std::mt19937& random)
    {
        switch (std::uniform_int_distribution<int> (0, 2) (random))
        {
            case 0:  return 0.0f;
            case 1:  return 1.0f;
            default: return std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
        }
    }
}

class RateAbuse : public ::testing::TestWithParam<double> {};

// Live mode (the worker serves requests) at every rate; changing block
// lengths, empty blocks, parameters at their extremes and states saved and
// restored from the message thread while the audio thread runs.
TEST_P (RateAbuse, NoNonFiniteOutputWhateverTheHostDoes)
{
    const auto rate = GetParam();
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtVst3Bundle(), rate, largestBlock, false);
    std::mt19937 random ((unsigned int) rate);

    std::atomic<bool> stop { false };
    std::atomic<bool> nonFinite { false };
    std::thread audio ([&]
    {
        std::mt19937 audioRandom (7u);
        juce::AudioBuffer<float> block (2, largestBlock);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            const auto n = nextBlockLength (audioRandom);
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, std::uniform_real_distribution<float> (-1.0f, 1.0f) (audioRandom));
            plugin->processBlock (block, midi);
            if (! allFinite (block))
                nonFinite.store (true);
        }
    });

    const auto parameters = plugin->getParameters();
    for (int round = 0; round < 60; ++round)
    {
        for (auto* p : parameters)
            if (p->isAutomatable())
                p->setValueNotifyingHost (hostileValue (random));

        if (round % 10 == 9)
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }
        juce::Thread::sleep (5);
    }

    stop.store (true);
    audio.join();
    EXPECT_FALSE (nonFinite.load());

    // Prepared again at another size, as hosts do when the user changes the buffer.
    plugin->releaseResources();
    plugin->prepareToPlay (rate, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi);
    EXPECT_TRUE (allFinite (block));
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Vst3Host, RateAbuse, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0));

// Instances share nothing: four of them on four threads, block lengths
// changing differently on each, give the output one instance gives alone.
TEST (Vst3HostAbuse, InstancesOnSeveralThreadsGiveEqualOutputs)
{
    constexpr double rate = 48000.0;
    const auto input = TestSupport::noiseBuffer (2, 48000, 21u);
    TestSupport::CoutCapture quiet;

    auto reference = load (builtVst3Bundle(), rate, largestBlock);
    const auto alone = process (*reference, input, 256);

    constexpr int numInstances = 4;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < numInstances; ++i)
        instances.push_back (load (builtVst3Bundle(), rate, largestBlock));

    std::vector<juce::AudioBuffer<float>> outputs ((size_t) numInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < numInstances; ++i)
        threads.emplace_back ([&, i]
        {
            std::mt19937 random ((unsigned int) i + 100u);
            auto& plugin = *instances[(size_t) i];
            juce::AudioBuffer<float> output (2, input.getNumSamples());
            juce::AudioBuffer<float> block (2, largestBlock);
            juce::MidiBuffer midi;
            for (int start = 0; start < input.getNumSamples();)
            {
                const auto n = juce::jmin (nextBlockLength (random), input.getNumSamples() - start);
                block.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, input, ch, start, n);
                plugin.processBlock (block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    output.copyFrom (ch, start, block, ch, 0, n);
                start += n;
            }
            outputs[(size_t) i] = std::move (output);
        });

    for (auto& t : threads)
        t.join();

    ASSERT_GT (alone.getMagnitude (0, alone.getNumSamples()), 0.01f);
    for (int i = 0; i < numInstances; ++i)
        EXPECT_LT (maxDifference (outputs[(size_t) i], alone), 1.0e-5) << "instance " << i;
}

// A DAW's export: the engine stops, the plug-in is switched to offline
// (requests served inside the block), released and prepared at the export's
// block size while its worker may still be serving a request raised live,
// then the same back to live. Changes of microphone raise IR loads each time.
TEST (Vst3HostAbuse, SwitchingBetweenLiveAndOfflineWhileTheWorkerServes)
{
    constexpr double rate = 48000.0;
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtVst3Bundle(), rate, largestBlock, false);
    auto* mic2 = parameterNamed (*plugin, "mic2_is_activated");
    auto* mic1Position = parameterNamed (*plugin, "mic1_position");
    ASSERT_NE (mic2, nullptr);
    ASSERT_NE (mic1Position, nullptr);

    std::mt19937 random (5u);
    juce::MidiBuffer midi;
    bool offline = false;
    for (int round = 0; round < 40; ++round)
    {
        mic2->setValueNotifyingHost (round % 2 == 0 ? 0.0f : 1.0f);
        mic1Position->setValueNotifyingHost (hostileValue (random));
        const auto blockLength = offline ? 1024 : 256;
        juce::AudioBuffer<float> block (2, blockLength);
        for (int b = 0; b < 3; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockLength; ++i)
                    block.setSample (ch, i, std::uniform_real_distribution<float> (-1.0f, 1.0f) (random));
            plugin->processBlock (block, midi);
            ASSERT_TRUE (allFinite (block)) << "round " << round;
        }
        offline = ! offline;
        plugin->releaseResources();
        plugin->setNonRealtime (offline);
        plugin->prepareToPlay (rate, offline ? 1024 : 256);
    }
    plugin->releaseResources();
}
