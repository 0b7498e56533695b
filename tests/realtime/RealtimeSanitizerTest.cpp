// Our processBlock under RealtimeSanitizer: no allocation, lock, file access or
// other blocking call inside it over 10,000 blocks, while a worker serves
// requests, another thread changes choices as the editor does and the state
// is saved and restored.

#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <thread>

extern "C"
{
    void __rtsan_realtime_enter();
    void __rtsan_realtime_exit();
}

using namespace ProcessorTestSupport;
using P = ParameterTable::Index;

// Prepared offline, it is the processor a host leaves after an export when it
// goes back to real time without preparing again.
class RealtimeSanitizer : public ::testing::TestWithParam<bool>
{};

INSTANTIATE_TEST_SUITE_P (AfterPreparing, RealtimeSanitizer, ::testing::Values (false, true),
                          [] (const auto& preparing) { return preparing.param ? "Offline" : "RealTime"; });

TEST_P (RealtimeSanitizer, ProcessBlockMakesNoBlockingCall)
{
    TestIrLibrary library;
    library.write (mic1DefaultFile, decayingIR (1, 300, 1u));
    library.write ("C414_grill_edge_pres_2.wav", decayingIR (1, 400, 2u));
    library.write (mic2DefaultFile, decayingIR (1, 500, 3u));
    library.write (roomDefaultFile, decayingIR (2, 4800, 4u));

    const int block = 64;
    Dovedez_HalvornAudioProcessor p;
    p.setIRLibraryRoot (library.getRoot());
    p.setPlayConfigDetails (2, 2, 48000.0, block);
    p.setNonRealtime (GetParam());
    p.prepareToPlay (48000.0, block);
    p.setNonRealtime (false);

    std::atomic<bool> running { true };
    std::thread messageThread ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            const bool c414 = (i % 2) == 0;
            p.setParameterFromEditor (P::mic1_is_selected_SM57, c414 ? 0.0f : 1.0f);
            p.setParameterFromEditor (P::mic1_is_selected_C414, c414 ? 1.0f : 0.0f);
            p.setParameterFromEditor (P::mic1_load_new_IR, 1.0f);
            p.getParameters()[P::room_balance]->setValue ((float) (i % 11) / 10.0f);
            if (i % 5 == 0)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.setStateInformation (state.getData(), (int) state.getSize());
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    auto input = TestSupport::noiseBuffer (2, block, 5u, 0.05f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int audible = 0;

    for (int b = 0; b < 10000; ++b)
    {
        buffer.makeCopyOf (input, true);
        __rtsan_realtime_enter();
        p.processBlock (buffer, midi);
        __rtsan_realtime_exit();
        audible += buffer.getMagnitude (0, block) > 0.0f ? 1 : 0;
        if (b % 16 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    running = false;
    messageThread.join();
    p.releaseResources();

    // Reaching this line means the runtime reported nothing (it halts on a report).
    EXPECT_GT (audible, 5000);
}

TEST (RealtimeSanitizerControl, ReportsAnAllocationInARealtimeSection)
{
    // The control: without it, a runtime that checks nothing would pass the test above.
    EXPECT_DEATH (
        {
            __rtsan_realtime_enter();
            auto* leaked = new std::vector<float> (64);
            delete leaked;
            __rtsan_realtime_exit();
        },
        // What the runtime prints whether or not a symbolizer names its frames.
        "Real-time violation: intercepted call to real-time unsafe function `(malloc|calloc|realloc|"
        "posix_memalign|aligned_alloc|operator new)");
}
