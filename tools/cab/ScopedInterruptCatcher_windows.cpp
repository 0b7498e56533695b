#include "DeviceCapture.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>

// Ctrl-C, Ctrl-Break and the console's closing reach a console program as
// calls of a handler on a thread of its own (Windows has no SIGINT or SIGTERM
// to catch). The capture stops at its next look; on a close, Windows ends the
// process once the handler returns or some 5 s later, so the handler waits
// for the main thread to finish instead.
namespace halvorn::cab
{
namespace
{
std::atomic<bool> interruptSeen { false };

BOOL WINAPI noteConsoleEvent (DWORD event)
{
    interruptSeen = true;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep (INFINITE);
    return TRUE;
}
} // namespace

struct ScopedInterruptCatcher::Saved
{
};

ScopedInterruptCatcher::ScopedInterruptCatcher() : saved (std::make_unique<Saved>())
{
    interruptSeen = false;
    SetConsoleCtrlHandler (noteConsoleEvent, TRUE);
}

// Handlers form a list: taking ours out brings back whatever was there before.
ScopedInterruptCatcher::~ScopedInterruptCatcher()
{
    SetConsoleCtrlHandler (noteConsoleEvent, FALSE);
}

bool ScopedInterruptCatcher::interrupted() const
{
    return interruptSeen;
}

} // namespace halvorn::cab
