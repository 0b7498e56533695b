#pragma once

#include <juce_core/juce_core.h>

/** What a path names on the disk, links followed.

    Staging beside a target and renaming over it is right only for a regular
    file (or none): renamed over a device or a pipe, it would put a plain file
    in the node's place (as root, even /dev/null). Those are written into
    instead; the kinds that cannot sensibly take a file are refused.
*/
enum class FileKind
{
    missing,
    regular,
    folder,
    characterDevice,
    pipe,
    blockDevice,
    socket,
    other
};

FileKind kindOf (const juce::File& file);

/** True for the kinds that are written into, in place, and never replaced. */
bool isWrittenInPlace (FileKind kind);

/** Why `target` cannot take a file's content, or empty. `what` names it in the
    message ("output file"): a folder, a block device, a socket, or a path whose
    folder does not exist. */
juce::String problemWritingTo (const juce::File& target, const juce::String& what);

/** The system's text for the last failed call's error (errno: "Permission
    denied", "No space left on device"), as a reason a user can act on. */
juce::String lastSystemError();
