/*
 * Takes the place of std::cout's buffer: single characters come through overflow, which hands them
 * to xsputn, so both routes store the text before forwarding it.
 */
#include "cli/DiagnosticCapture.h"

DiagnosticCapture::DiagnosticCapture (std::streambuf* forwardTo)
    : forward (forwardTo), previous (std::cout.rdbuf (this))
{
}

DiagnosticCapture::~DiagnosticCapture()
{
    std::cout.rdbuf (previous);
}

DiagnosticCapture::int_type DiagnosticCapture::overflow (int_type character)
{
    // An eof argument carries no character to store; not_eof reports success, as returning eof
    // would mean failure.
    if (traits_type::eq_int_type (character, traits_type::eof()))
        return traits_type::not_eof (character);

    const auto c = traits_type::to_char_type (character);
    return xsputn (&c, 1) == 1 ? character : traits_type::eof();
}

std::streamsize DiagnosticCapture::xsputn (const char_type* characters, std::streamsize count)
{
    captured.append (characters, (size_t) count);
    if (forwarding && forward != nullptr)
        forward->sputn (characters, count);
    return count;
}

int DiagnosticCapture::sync()
{
    return (forwarding && forward != nullptr) ? forward->pubsync() : 0;
}
