#include "processor/BackgroundPreparer.h"
#include "convolution/PartitionedConvolver.h"

#include <atomic>
#include <cmath>

namespace
{
    // Every request wakes the worker; this only bounds the damage of a wake-up
    // lost to a fault, at one idle wake-up a second.
    constexpr int safetyNetIntervalMs = 1000;

    double nextSchedulePhase() noexcept
    {
        static std::atomic<int> workersMade { 0 };
        return BackgroundPreparer::schedulePhaseOfWorker (workersMade.fetch_add (1, std::memory_order_relaxed));
    }
}

double BackgroundPreparer::schedulePhaseOfWorker (int k) noexcept
{
    // Successive multiples of the golden ratio's fraction fill [0, 1) evenly
    // whatever their number: any few instances land far apart.
    const double golden = 0.6180339887498949;
    const double x = (double) k * golden;
    return x - std::floor (x);
}

BackgroundPreparer::BackgroundPreparer (std::function<void()> workToRepeat)
    // Linux keeps a thread name of at most 15 bytes and refuses a longer one:
    // this one shows in top and in a debugger.
    : juce::Thread (threadName), work (std::move (workToRepeat)), schedulePhase (nextSchedulePhase())
{
}

BackgroundPreparer::~BackgroundPreparer()
{
    stop();
}

void BackgroundPreparer::start()
{
    if (! isThreadRunning())
        startThread();
}

void BackgroundPreparer::stop()
{
    // Never given a time limit: a serve in progress (reading and resampling
    // IRs) must end by itself, or the thread would be killed while it still
    // works on the processor that is about to be re-prepared or freed.
    signalThreadShouldExit();
    wakeSignal.post();
    stopThread (-1);
}

void BackgroundPreparer::run()
{
    PartitionedConvolver::setSchedulePhaseOfThisThread (schedulePhase);
    while (! threadShouldExit())
    {
        work();
        wakeSignal.waitFor (safetyNetIntervalMs);
    }
}
