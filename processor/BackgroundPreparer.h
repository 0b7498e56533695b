#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A worker thread that runs one piece of work every couple of milliseconds,
    so that requests the audio thread must not serve (file reads, IR mixing,
    FFT planning) are served next to it instead. Stopping waits for the work
    in progress to finish. */
class BackgroundPreparer : private juce::Thread
{
public:
    explicit BackgroundPreparer (std::function<void()> workToRepeat);
    ~BackgroundPreparer() override;

    void start();
    void stop();
    bool isRunning() const noexcept { return isThreadRunning(); }

private:
    void run() override;

    std::function<void()> work;
};
