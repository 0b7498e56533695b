#pragma once

/** SIGINT and SIGTERM for a command-line run.

    A handler may do almost nothing safely, so it only notes the signal; the
    run looks at the note between blocks and unwinds, which removes its
    temporary files on the way. A second signal of the same kind is not
    caught and ends the program at once.
*/
namespace Interruption
{
    /** Installs the handlers for SIGINT and SIGTERM. */
    void install();

    /** The signal received since install(), or 0. Safe to call at any time. */
    int received() noexcept;

    /** The conventional exit status of a program ended by `signal` (128 + signal). */
    constexpr int exitStatusFor (int signal) noexcept { return 128 + signal; }
}
