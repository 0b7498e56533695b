#pragma once

#include <iostream>
#include <streambuf>
#include <string>

/** Takes over std::cout while it lives: the processor prints its diagnostic
    lines there, and the renderer reads them (a failed IR load is reported
    only that way) and passes them on only when asked to.

    Not thread-safe: the renderer serves the processor's requests on its own
    thread, so nothing else prints meanwhile.
*/
class DiagnosticCapture : private std::streambuf
{
public:
    /** `forwardTo` receives what is printed while forwarding is on; may be null. */
    explicit DiagnosticCapture (std::streambuf* forwardTo);
    ~DiagnosticCapture() override;

    DiagnosticCapture (const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator= (const DiagnosticCapture&) = delete;

    /** Everything printed since construction. */
    const std::string& text() const noexcept { return captured; }

    /** Stops or resumes passing the text on (it is captured either way). */
    void setForwarding (bool shouldForward) noexcept { forwarding = shouldForward; }

private:
    int_type overflow (int_type character) override;
    std::streamsize xsputn (const char_type* characters, std::streamsize count) override;
    int sync() override;

    std::string captured;
    std::streambuf* const forward;
    std::streambuf* const previous;
    bool forwarding = true;
};
