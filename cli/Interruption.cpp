/*
 * Records caught signals in one static variable, which the handler set by install() writes and
 * received() reads.
 */
#include "cli/Interruption.h"

#include <csignal>
#include <initializer_list>

namespace
{
    volatile std::sig_atomic_t receivedSignal = 0;

    void noteSignal (int signal)
    {
        // A later signal of another kind replaces the earlier one: SIGINT followed by SIGTERM
        // leaves SIGTERM.
        receivedSignal = signal;
    }
}

namespace Interruption
{
    void install()
    {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset (&action.sa_mask);
        // Writes in progress complete; the render stops at its next block.
        action.sa_flags = SA_RESTART | SA_RESETHAND;

        for (const int signal : { SIGINT, SIGTERM, SIGHUP })
            sigaction (signal, &action, nullptr);

        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset (&ignore.sa_mask);
        sigaction (SIGPIPE, &ignore, nullptr);
    }

    int received() noexcept
    {
        return receivedSignal;
    }
}
