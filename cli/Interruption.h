#pragma once

/** The signals that end a command-line run: SIGINT, SIGTERM and SIGHUP (the
    terminal closed).

    A handler may do almost nothing safely, so it only notes the signal; the
    run looks at the note between blocks and unwinds, which removes its
    temporary files on the way. A second signal of the same kind is not
    caught and ends the program at once (the staging files have no name
    where the system allows it, so even that leaves none).

    SIGPIPE is ignored: a reader of stdout that went away (`| head`) makes a
    write fail with EPIPE instead of ending the program, so a render into a
    file still completes, and one into the pipe fails with its reason.
*/
namespace Interruption
{
    /** Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE. */
    void install();

    /** The signal received since install(), or 0. Safe to call at any time. */
    int received() noexcept;

    /** The conventional exit status of a program ended by `signal` (128 + signal). */
    constexpr int exitStatusFor (int signal) noexcept { return 128 + signal; }
}
