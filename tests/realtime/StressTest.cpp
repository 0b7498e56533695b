// Several processors, each with an audio thread processing, a message thread
// writing choices and requests as the editor does, and a third thread saving
// and restoring state. Built under ThreadSanitizer (scripts/halvorn.sh tsan),
// every shared access must be free of data races; in the normal build it shows
// the same run ends with finite, unclipped output.

#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace ProcessorTestSupport;
using P = ParameterTable::Index;

namespace
{
    // Gives the length of the run in seconds: 3, unless the environment sets another. std::atof
    // returns 0 for text that is not a number, and the run then stops as soon as its threads have
    // started.
    double stressSeconds()
    {
        if (const char* s = std::getenv ("HALVORN_STRESS_SECONDS"))
            return std::atof (s);
        return 3.0;
    }

    /** What one editor click does: the choice, then its request. */
    void editorClick (Dovedez_HalvornAudioProcessor& p, std::mt19937& rng)
    {
        // These three parameters act as one radio group. The loop below writes all of them on each
        // click, so once it ends exactly one is at 1 and the other two are at 0.
        static constexpr P models[] = { P::mic1_is_selected_SM57, P::mic1_is_selected_C414, P::mic1_is_selected_U87 };
        std::uniform_int_distribution<int> pick (0, 3);
        switch (pick (rng))
        {
            case 0:
            {
                const auto chosen = models[std::uniform_int_distribution<int> (0, 2) (rng)];
                for (auto m : models)
                    p.setParameterFromEditor (m, m == chosen ? 1.0f : 0.0f);
                // The request is written after the choice it refers to. In the opposite order
                // another thread could act on the request while the old choice still stands.
                p.setParameterFromEditor (P::mic1_load_new_IR, 1.0f);
                break;
            }
            case 1:
                p.setParameterFromEditor (P::balance, std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng));
                p.setParameterFromEditor (P::create_new_IRsum, 1.0f);
                break;
            case 2:
                // pick yields 0 to 3, so the remainder is 0 or 1 with equal chance.
                p.setParameterFromEditor (P::room_is_activated, (float) (pick (rng) % 2));
                p.setParameterFromEditor (P::create_new_IRsum, 1.0f);
                break;
            default:
                // This path writes the parameter directly in JUCE's normalised 0 to 1 range and
                // raises no request afterwards, unlike the other three cases.
                p.getParameters()[P::amp2_presence]->setValue (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
                break;
        }
    }
}

TEST (Stress, ProcessorsShareNothingUnsafelyBetweenThreads)
{
    // Declared before the processors, so it is destroyed after them and outlives all use of its
    // root folder.
    TestIrLibrary library;
    library.write (mic1DefaultFile, decayingIR (1, 300, 1u));
    library.write ("C414_grill_edge_pres_2.wav", decayingIR (1, 400, 2u));
    library.write ("U87_grill_edge_pres_2.wav", decayingIR (1, 350, 3u));
    library.write (mic2DefaultFile, decayingIR (1, 500, 4u));
    for (int presence = 1; presence <= 5; ++presence)
        library.write (("U87_grill_cone_near_pres_" + std::to_string (presence) + ".wav").c_str(),
                       decayingIR (1, 500, 10u + (unsigned) presence));
    library.write (roomDefaultFile, decayingIR (2, 4800, 5u));

    constexpr int numProcessors = 3, block = 64;
    std::vector<std::unique_ptr<Dovedez_HalvornAudioProcessor>> processors;
    for (int i = 0; i < numProcessors; ++i)
    {
        auto p = std::make_unique<Dovedez_HalvornAudioProcessor>();
        p->setIRLibraryRoot (library.getRoot());
        p->setPlayConfigDetails (2, 2, 48000.0, block);
        p->setNonRealtime (false);
        p->prepareToPlay (48000.0, block);
        processors.push_back (std::move (p));
    }

    // The flag stops all nine threads, three for each processor. The counters are atomic because
    // the three audio threads add to the same two.
    std::atomic<bool> running { true };
    std::atomic<int> nonFiniteBlocks { 0 }, clippedBlocks { 0 };
    std::vector<std::thread> threads;

    for (int i = 0; i < numProcessors; ++i)
    {
        // Refers to the object the unique_ptr owns. The vector is not changed again until the
        // threads are joined, so the reference stays valid for them.
        auto& p = *processors[(size_t) i];

        // i is captured by value, because the loop moves on while the thread still runs.
        threads.emplace_back ([&p, &running, &nonFiniteBlocks, &clippedBlocks, i]
        {
            auto input = TestSupport::noiseBuffer (2, block, 20u + (unsigned) i, 0.05f);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            while (running.load())
            {
                // processBlock works in place, so the input is copied in afresh for each round.
                // The true lets the copy reuse the buffer's memory.
                buffer.makeCopyOf (input, true);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < block; ++s)
                        if (! std::isfinite (buffer.getSample (ch, s)))
                        {
                            ++nonFiniteBlocks;
                            // Setting ch to 2 ends the outer loop as the break ends the inner one,
                            // so a block counts once however many bad samples it holds.
                            ch = 2;
                            break;
                        }
                clippedBlocks += p.getParameterValue (P::has_clipped) != 0.0f ? 1 : 0;
                // A block is 64 samples at 48 kHz, about 1.33 ms of audio, so a pause of 0.5 ms
                // drives the processor harder than a real-time host when processing is quick.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

        threads.emplace_back ([&p, &running, i]
        {
            // A fixed seed per processor repeats the same sequence of clicks in each run; how the
            // threads interleave still varies.
            std::mt19937 rng (100u + (unsigned) i);
            while (running.load())
            {
                editorClick (p, rng);
                p.refreshFlag.exchange (false); // what the editor's timer does
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        // Restores the state it has just saved. A click that lands between the two calls can be
        // undone by the restore, which is part of the contention wanted here.
        threads.emplace_back ([&p, &running]
        {
            while (running.load())
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.setStateInformation (state.getData(), (int) state.getSize());
                (void) p.getTailLengthSeconds();
                std::this_thread::sleep_for (std::chrono::milliseconds (7));
            }
        });
    }

    std::this_thread::sleep_for (std::chrono::duration<double> (stressSeconds()));
    // All threads are joined before releaseResources, so that no block is processed during the
    // release, and before the counters are read, so that the totals are final.
    running = false;
    for (auto& t : threads)
        t.join();
    for (auto& p : processors)
        p->releaseResources();

    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (clippedBlocks.load(), 0);
}
