#include "processor/WakeSignal.h"

#include <windows.h>

#include <climits>

// post() is ReleaseSemaphore: one system call that raises the count in the
// kernel and readies the waiter, if one sleeps. It never waits, and it takes
// no lock in our process that another thread could hold while it is
// preempted, which is what the framework's event does (a critical section
// around its flag). When the count is at its maximum the call fails at once,
// and that is harmless: a wake-up is already pending.

WakeSignal::WakeSignal()
    : semaphore (CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr))
{
}

WakeSignal::~WakeSignal()
{
    if (semaphore != nullptr)
        CloseHandle (semaphore);
}

void WakeSignal::post() noexcept
{
    ReleaseSemaphore (semaphore, 1, nullptr);
}

void WakeSignal::waitFor (int milliseconds) noexcept
{
    WaitForSingleObject (semaphore, (DWORD) juce::jmax (0, milliseconds));

    // A burst of posts costs one wake-up.
    while (WaitForSingleObject (semaphore, 0) == WAIT_OBJECT_0)
    {
    }
}
