/*
 * Puts one waiting thread to sleep until another thread posts or the time runs out. On Linux,
 * posts count up in a semaphore that waitFor() empties before returning; elsewhere an
 * auto-resetting event holds at most one.
 */
#include "processor/WakeSignal.h"

#if JUCE_LINUX
#include <cerrno>
#include <ctime>

WakeSignal::WakeSignal()
{
    sem_init (&semaphore, 0, 0);
}

WakeSignal::~WakeSignal()
{
    sem_destroy (&semaphore);
}

void WakeSignal::post() noexcept
{
    sem_post (&semaphore);
}

void WakeSignal::waitFor (int milliseconds) noexcept
{
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (long) (milliseconds % 1000) * 1000000L;
    // sem_clockwait rejects a nanosecond field of a full second: 700 ms plus 500 ms gives 1200,
    // carried as 1 s and 200 ms.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    // A signal may interrupt the sleep: go on sleeping until the deadline.
    while (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR)
    {
    }

    while (sem_trywait (&semaphore) == 0)
    {
    }
}

#else

WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;

void WakeSignal::post() noexcept
{
    event.signal();
}

void WakeSignal::waitFor (int milliseconds) noexcept
{
    event.wait ((double) milliseconds);
}

#endif
