/*
 * One handler stores the number of either signal for received() to return; a later, different
 * signal replaces the earlier one.
 */
#include "cli/Interruption.h"

#include <csignal>

namespace
{
    volatile std::sig_atomic_t receivedSignal = 0;

    void noteSignal (int signal)
    {
        receivedSignal = signal;
    }
}

namespace Interruption
{
    void install()
    {
        // The braces zero the fields that are not set below.
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset (&action.sa_mask);
        // Writes in progress complete; the render stops at its next block.
        action.sa_flags = SA_RESTART | SA_RESETHAND;

        sigaction (SIGINT, &action, nullptr);
        sigaction (SIGTERM, &action, nullptr);
    }

    int received() noexcept
    {
        return receivedSignal;
    }
}
