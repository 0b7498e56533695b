#include "cli/Interruption.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <csignal>

// Windows has no SIGINT or SIGTERM for a console program: its console calls a
// handler, on a thread of its own, for Ctrl-C or Ctrl-Break and for the
// console's closing (or a log-off or shut-down). They are noted under the
// POSIX numbers, so the run unwinds the same way and exits with the same
// status: 130 after Ctrl-C, 143 after the console closed.
namespace
{
    std::atomic<int> receivedSignal { 0 };

    BOOL WINAPI noteConsoleEvent (DWORD event)
    {
        const int signal = (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ? SIGINT : SIGTERM;

        // A second one of the same kind is not caught: the default handler ends the program.
        int none = 0;
        if (! receivedSignal.compare_exchange_strong (none, signal) && none == signal)
            return FALSE;

        if (signal == SIGINT)
            return TRUE;

        // Windows ends the process as soon as this returns (or some 5 s
        // later): wait here while the main thread unwinds and removes its
        // temporaries; its exit ends this thread too.
        Sleep (INFINITE);
        return TRUE;
    }
}

namespace Interruption
{
    void install()
    {
        SetConsoleCtrlHandler (noteConsoleEvent, TRUE);
    }

    int received() noexcept
    {
        return receivedSignal.load();
    }
}
