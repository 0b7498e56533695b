#pragma once

#include "processor/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <functional>

/** A worker thread that serves the requests the audio thread must not serve
    (file reads, IR mixing, FFT planning) next to it. It sleeps until someone
    wakes it, so an idle instance costs nothing: whoever raises a request or
    hands back a replaced engine calls wake(), which is safe on the audio
    thread. A long timed sleep is kept as a safety net only.

    Threading: start() and stop() from the thread that prepares and releases
    the processor; wake() from any thread. Stopping waits for the work in
    progress to finish.

    The engines it prepares are for live playing: each worker gives its own a
    schedule phase (PartitionedConvolver), the k-th worker of the process
    k times the golden ratio's fraction of a window, so that the instances of
    one host spread their heaviest blocks over different periods, the same
    way in every run. The first worker's phase is 0. */
class BackgroundPreparer : private juce::Thread
{
public:
    explicit BackgroundPreparer (std::function<void()> workToRepeat);
    ~BackgroundPreparer() override;

    void start();
    void stop();
    bool isRunning() const noexcept { return isThreadRunning(); }

    static constexpr const char* threadName = "Halvorn IR prep";

    /** The schedule phase of the engines this worker prepares, in [0, 1). */
    double getSchedulePhase() const noexcept { return schedulePhase; }

    /** The phase the worker made k-th in a process gives (the first is 0). */
    static double schedulePhaseOfWorker (int k) noexcept;

    /** Has the work run soon; never blocks. [any thread] */
    void wake() noexcept { wakeSignal.post(); }

private:
    void run() override;

    std::function<void()> work;
    WakeSignal wakeSignal;
    const double schedulePhase;
};
