#include "processor/BackgroundPreparer.h"

namespace
{
    // Every request wakes the worker; this only bounds the damage of a wake-up
    // lost to a fault, at one idle wake-up a second.
    constexpr int safetyNetIntervalMs = 1000;
}

BackgroundPreparer::BackgroundPreparer (std::function<void()> workToRepeat)
    // Linux keeps a thread name of at most 15 bytes and refuses a longer one:
    // this one shows in top and in a debugger.
    : juce::Thread (threadName), work (std::move (workToRepeat))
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
    while (! threadShouldExit())
    {
        work();
        wakeSignal.waitFor (safetyNetIntervalMs);
    }
}
