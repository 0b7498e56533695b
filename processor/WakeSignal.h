#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <semaphore.h>
#endif

/** Wakes a sleeping worker from any thread, the audio thread included.

    post() never waits and takes no lock: on Linux it is a POSIX semaphore,
    whose post is an atomic increment followed by a futex wake only when a
    thread sleeps on it (the way LV2 hosts hand work from the audio thread to
    their worker). On Windows it is a kernel semaphore (see WakeSignal_windows.cpp).
    A condition variable would need its mutex on the audio thread. Elsewhere
    it falls back to the framework's event, which locks.

    Threading: post() from any thread; waitFor() from the one waiting thread. */
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    /** Lets the waiting thread go, or the next waitFor() return at once. */
    void post() noexcept;

    /** Sleeps until a post or until the time is up; posts made meanwhile are
        all consumed by one return, so a burst of them costs one wake-up. */
    void waitFor (int milliseconds) noexcept;

private:
#if JUCE_LINUX
    sem_t semaphore;
#elif JUCE_WINDOWS
    void* semaphore; // a HANDLE; windows.h stays out of the processor's headers
#else
    juce::WaitableEvent event;
#endif

    JUCE_DECLARE_NON_COPYABLE (WakeSignal)
};
