#include "PluginHostSupport.h"

#include "TestSupport.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <tuple>

// What hosts do to a plug-in that a well-behaved renderer never does, in
// both formats the build ships.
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

    void fillWithNoise (juce::AudioBuffer<float>& block, std::mt19937& random)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, std::uniform_real_distribution<float> (-1.0f, 1.0f) (random));
    }

    /** The host's parameters for the user's choices: no request flag, no
        status, not the host's bypass. (An LV2 host may write the flags as
        well; only the parameters a user would automate are meant here.) */
    std::vector<juce::AudioProcessorParameter*> choiceParameters (juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> result;
        for (const auto& e : ParameterTable::entries)
            if (e.kind != ParameterTable::Kind::flag)
                if (auto* p = parameterFor (plugin, e.identifier))
                    result.push_back (p);
        return result;
    }

    juce::MemoryBlock hostState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }

    /** Where two saved states part, with some text around it, for the failure message. */
    std::string firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        size_t at = 0;
        while (at < a.getSize() && at < b.getSize() && a[at] == b[at])
            ++at;
        if (at == a.getSize() && at == b.getSize())
            return "identical";

        const auto excerpt = [at] (const juce::MemoryBlock& m)
        {
            const auto start = at > 40 ? at - 40 : 0;
            const auto end = std::min (m.getSize(), at + 80);
            return juce::String::fromUTF8 (static_cast<const char*> (m.getData()) + start, (int) (end - start))
                .replaceCharacters ("\n\r", "  ")
                .quoted()
                .toStdString();
        };
        return "sizes " + std::to_string (a.getSize()) + " and " + std::to_string (b.getSize())
             + ", first difference at byte " + std::to_string (at) + ":\n  " + excerpt (a) + "\n  " + excerpt (b);
    }

    /** Rounds of parameter fuzzing per rate: 60, or HALVORN_HOST_ABUSE_ROUNDS
        (at least 10, so that states are saved and restored) where every round
        costs more, as under valgrind. */
    int abuseRounds()
    {
        const auto asked = juce::SystemStats::getEnvironmentVariable ("HALVORN_HOST_ABUSE_ROUNDS", "60").getIntValue();
        return juce::jmax (10, asked);
    }

    /** Waits until no load or rebuild request is pending (none is exactly 1,
        the value that raises one); false when that takes longer than the timeout. */
    bool requestsTaken (juce::AudioPluginInstance& plugin, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const auto values = storedValues (plugin);
            const auto pending = [&values] (int index)
            { return values[(size_t) index] == 1.0f; };
            if (! (pending (ParameterTable::mic1_load_new_IR) || pending (ParameterTable::mic2_load_new_IR)
                   || pending (ParameterTable::room_load_new_IR) || pending (ParameterTable::create_new_IRsum)))
                return true;
            juce::Thread::sleep (2);
        }
        return false;
    }

    std::string nameOf (Format format) { return formatName (format).toStdString(); }

    // Same code on both sides of every comparison: only the FFT plans'
    // rounding could differ, far below this.
    constexpr double sameCodeTolerance = 1.0e-5;
}

class RateAbuse : public ::testing::TestWithParam<std::tuple<Format, double>>
{};

// Live mode (the worker serves requests) at every rate; changing block
// lengths, empty blocks, every parameter the host may automate at its
// extremes or at random, bypass switched, and states saved and restored from
// the message thread while the audio thread runs.
TEST_P (RateAbuse, NoNonFiniteOrSubnormalOutputWhateverTheHostDoes)
{
    const auto [format, rate] = GetParam();
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtBundle (format), rate, largestBlock, false);
    std::mt19937 random ((unsigned int) rate);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> unclean { false };
    std::thread audio ([&]
    {
        std::mt19937 audioRandom (7u);
        juce::AudioBuffer<float> block (2, largestBlock);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            block.setSize (2, nextBlockLength (audioRandom), false, false, true);
            fillWithNoise (block, audioRandom);
            processBlockAsHost (*plugin, block, midi);
            if (! allFiniteAndNormal (block))
                unclean.store (true);
            ++blocks;
        }
    });

    auto* bypass = plugin->getBypassParameter();
    const auto parameters = plugin->getParameters();
    for (int round = 0, rounds = abuseRounds(); round < rounds; ++round)
    {
        for (auto* p : parameters)
            if (p->isAutomatable() && p != bypass)
                p->setValueNotifyingHost (hostileValue (random));

        if (bypass != nullptr)
            bypass->setValueNotifyingHost (round % 7 == 3 ? 1.0f : 0.0f);

        if (round % 10 == 9)
        {
            const auto state = hostState (*plugin);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }

        // Some audio between rounds, and a few blocks at least however the
        // threads are scheduled (under valgrind they take turns).
        const auto target = blocks.load() + 4;
        juce::Thread::sleep (5);
        while (blocks.load() < target)
            juce::Thread::sleep (1);

        // Now and then the worker must have served what the changes asked for.
        if (round % 5 == 4)
        {
            EXPECT_TRUE (requestsTaken (*plugin, 120000)) << "round " << round;
        }
    }

    stop.store (true);
    audio.join();
    EXPECT_FALSE (unclean.load());

    // Prepared again at another size without a release first, then released
    // and prepared once more, as hosts do when the user changes the buffer.
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (const auto releaseFirst : { false, true })
    {
        if (releaseFirst)
            plugin->releaseResources();
        plugin->prepareToPlay (rate, 64);
        for (int b = 0; b < 4; ++b)
        {
            fillWithNoise (block, random);
            processBlockAsHost (*plugin, block, midi);
            EXPECT_TRUE (allFiniteAndNormal (block)) << "release first: " << releaseFirst;
        }
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Host, RateAbuse,
                          ::testing::Combine (::testing::Values (Format::vst3, Format::lv2),
                                              ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0)),
                          [] (const auto& instantiation)
                          { return nameOf (std::get<0> (instantiation.param)) + "_"
       + std::to_string ((int) std::get<1> (instantiation.param));
                          });

class FormatAbuse : public ::testing::TestWithParam<Format>
{};

// A DAW's export: the engine stops, the plug-in is switched to offline
// (requests served inside the block), released and prepared at the export's
// block size while its worker may still be serving a request raised live,
// then the same back to live. Changes of microphone raise IR loads each time.
TEST_P (FormatAbuse, SwitchingBetweenLiveAndOfflineWhileTheWorkerServes)
{
    constexpr double rate = 48000.0;
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtBundle (GetParam()), rate, largestBlock, false);
    auto* mic2 = parameterFor (*plugin, "mic2_is_activated");
    auto* mic1Position = parameterFor (*plugin, "mic1_position");
    ASSERT_NE (mic2, nullptr);
    ASSERT_NE (mic1Position, nullptr);

    std::mt19937 random (5u);
    juce::MidiBuffer midi;
    bool offline = false;
    for (int round = 0; round < 40; ++round)
    {
        mic2->setValueNotifyingHost (round % 2 == 0 ? 0.0f : 1.0f);
        mic1Position->setValueNotifyingHost (hostileValue (random));
        juce::AudioBuffer<float> block (2, offline ? 1024 : 256);
        for (int b = 0; b < 3; ++b)
        {
            fillWithNoise (block, random);
            processBlockAsHost (*plugin, block, midi);
            ASSERT_TRUE (allFiniteAndNormal (block)) << "round " << round;
        }
        offline = ! offline;
        plugin->releaseResources();
        plugin->setNonRealtime (offline);
        plugin->prepareToPlay (rate, offline ? 1024 : 256);
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Host, FormatAbuse, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& instantiation) { return nameOf (instantiation.param); });

// What needs the plug-in to serve its requests inside the block that sees
// them, which it does when the host runs it offline.
class OfflineHost : public ::testing::TestWithParam<Format>
{};

// The block length is the host's business: every fixed length a host may
// choose gives the output of the largest one.
TEST_P (OfflineHost, EveryBlockLengthGivesTheSameOutput)
{
    constexpr double rate = 48000.0;
    const auto input = TestSupport::noiseBuffer (2, 3 * largestBlock + 77, 17u);
    TestSupport::CoutCapture quiet;

    const auto reference = process (*load (builtBundle (GetParam()), rate, largestBlock), input, largestBlock);
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.01f);
    ASSERT_TRUE (allFiniteAndNormal (reference));

    for (const auto blockLength : { 1, 31, 64, 256, 1024 })
    {
        const auto output = process (*load (builtBundle (GetParam()), rate, largestBlock), input, blockLength);
        EXPECT_LT (maxDifference (output, reference), sameCodeTolerance) << "block length " << blockLength;
        EXPECT_TRUE (allFiniteAndNormal (output)) << "block length " << blockLength;
    }
}

// Instances share nothing: four of them on four threads, block lengths
// changing differently on each, give the output one instance gives alone.
TEST_P (OfflineHost, InstancesOnSeveralThreadsGiveEqualOutputs)
{
    constexpr double rate = 48000.0;
    const auto input = TestSupport::noiseBuffer (2, 48000, 21u);
    TestSupport::CoutCapture quiet;

    auto reference = load (builtBundle (GetParam()), rate, largestBlock);
    const auto alone = process (*reference, input, 256);

    constexpr int numInstances = 4;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    instances.reserve (numInstances);
    for (int i = 0; i < numInstances; ++i)
        instances.push_back (load (builtBundle (GetParam()), rate, largestBlock));

    std::vector<juce::AudioBuffer<float>> outputs ((size_t) numInstances);
    std::vector<std::thread> threads;
    threads.reserve (numInstances);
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
                processBlockAsHost (plugin, block, midi);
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
    {
        EXPECT_LT (maxDifference (outputs[(size_t) i], alone), sameCodeTolerance) << "instance " << i;
        EXPECT_TRUE (allFiniteAndNormal (outputs[(size_t) i])) << "instance " << i;
    }
}

// A session saved, loaded again into the same instance and into a new one,
// and saved once more after a block (which serves the loads the restore
// asks for), is the same bytes.
TEST_P (OfflineHost, StateSavedAgainAfterARestoreIsTheSameBytes)
{
    constexpr double rate = 48000.0;
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtBundle (GetParam()), rate, 256);
    std::mt19937 random (11u);
    for (auto* p : choiceParameters (*plugin))
        p->setValueNotifyingHost (hostileValue (random));

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi);

    const auto saved = hostState (*plugin);
    ASSERT_GT (pluginState (*plugin).getSize(), 0u);

    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    plugin->processBlock (block, midi);
    EXPECT_EQ (firstDifference (hostState (*plugin), saved), "identical");

    auto fresh = load (builtBundle (GetParam()), rate, 256);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    fresh->processBlock (block, midi);
    EXPECT_EQ (firstDifference (hostState (*fresh), saved), "identical") << "fresh instance";
}

INSTANTIATE_TEST_SUITE_P (Host, OfflineHost, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& instantiation) { return nameOf (instantiation.param); });

class RestoredSession : public ::testing::TestWithParam<Format>
{};

// After a session is loaded the host's controls (automation lanes, generic
// editors) show the loaded values, not the ones the instance had before.
TEST_P (RestoredSession, TheHostSeesTheRestoredValues)
{
    constexpr double rate = 48000.0;
    TestSupport::CoutCapture quiet;
    auto saving = load (builtBundle (GetParam()), rate, 256);
    std::mt19937 random (13u);
    for (auto* p : choiceParameters (*saving))
        p->setValueNotifyingHost (hostileValue (random));

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    juce::MidiBuffer midi;
    saving->processBlock (block, midi);
    const auto saved = hostState (*saving);
    const auto stored = storedValues (*saving);

    auto loading = load (builtBundle (GetParam()), rate, 256);
    loading->setStateInformation (saved.getData(), (int) saved.getSize());
    loading->processBlock (block, midi);

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto& e = ParameterTable::entries[(size_t) i];
        if (e.kind == ParameterTable::Kind::flag)
            continue;

        auto* p = parameterFor (*loading, e.identifier);
        ASSERT_NE (p, nullptr) << e.identifier;
        EXPECT_NEAR (p->getValue(), (stored[(size_t) i] - e.minimum) / (e.maximum - e.minimum), 1.0e-6) << e.identifier;
    }
}

INSTANTIATE_TEST_SUITE_P (Host, RestoredSession, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& instantiation) { return nameOf (instantiation.param); });
