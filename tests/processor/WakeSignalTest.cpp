#include "processor/WakeSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// The worker's wake-up, on every system it is built for (a POSIX semaphore on
// Linux, a kernel semaphore on Windows). The bounds on time are wide on
// purpose: they tell a wake-up from a timeout of many seconds, nothing finer.
namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsWaiting (WakeSignal& signal, int milliseconds)
    {
        const auto start = Clock::now();
        signal.waitFor (milliseconds);
        return std::chrono::duration<double> (Clock::now() - start).count();
    }
}

TEST (WakeSignal, APostMadeBeforeTheWaitLetsItReturnAtOnce)
{
    WakeSignal signal;
    signal.post();
    EXPECT_LT (secondsWaiting (signal, 60000), 10.0);
}

TEST (WakeSignal, ABurstOfPostsIsConsumedByOneReturn)
{
    WakeSignal signal;
    for (int i = 0; i < 1000; ++i)
        signal.post();
    EXPECT_LT (secondsWaiting (signal, 60000), 10.0);
    // Nothing is left over: the next wait runs to its end.
    EXPECT_GE (secondsWaiting (signal, 200), 0.15);
}

TEST (WakeSignal, APostFromAnotherThreadWakesTheSleeper)
{
    WakeSignal signal;
    std::thread poster ([&signal]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        signal.post();
    });
    const auto waited = secondsWaiting (signal, 60000);
    poster.join();
    EXPECT_GE (waited, 0.05);
    EXPECT_LT (waited, 10.0);
}

TEST (WakeSignal, WithoutAPostTheWaitEndsAtItsTime)
{
    WakeSignal signal;
    const auto waited = secondsWaiting (signal, 300);
    EXPECT_GE (waited, 0.25);
    EXPECT_LT (waited, 10.0);
}
