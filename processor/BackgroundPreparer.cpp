#include "processor/BackgroundPreparer.h"

namespace
{
    // Short enough that a changed microphone is heard at once, long enough to
    // cost nothing while there is no request.
    constexpr int pollIntervalMs = 2;
}

BackgroundPreparer::BackgroundPreparer (std::function<void()> workToRepeat)
    : juce::Thread ("Halvorn IR preparation"), work (std::move (workToRepeat))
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
    stopThread (-1);
}

void BackgroundPreparer::run()
{
    while (! threadShouldExit())
    {
        work();
        wait (pollIntervalMs);
    }
}
