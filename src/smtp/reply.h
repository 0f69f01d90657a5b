// SMTP replies as bytes: the framer that finds where one whole (possibly
// multi-line) reply ends, and the parser into code and lines. No I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/framing.h"

namespace corvid {

// The longest reply a server may send (all lines together).
inline constexpr size_t kMaxSmtpReply = 64 * 1024;

struct SmtpReply {
    int code = 0;                    // the three-digit code of the last line
    std::vector<std::string> lines;  // the text after "NNN " or "NNN-", one per line
    bool positive() const { return code >= 200 && code < 400; }
    // The lines joined with blanks.
    std::string text() const;
};

// The client's text for a reply it can't use (too long, or a line without a code).
inline constexpr std::string_view kSmtpInvalidReply = "response error: invalid reply";

// Finds the end of one whole reply: it is complete at the first line whose
// fourth byte is not "-". A line that does not start with three digits is
// Invalid (protocol); more than kMaxSmtpReply bytes without an end is Invalid
// (too_large); both with kSmtpInvalidReply. Each scan resumes where the last
// one stopped.
class SmtpFramer final : public Framer {
public:
    Frame scan(std::string_view bytes) override;
    void reset() override;

private:
    size_t line_start_ = 0;  // where the line being looked for starts
    size_t searched_ = 0;    // bytes from line_start_ on known to hold no LF
};

// Parses one whole reply as the framer delimited it; none when a line does
// not start with a three-digit code or the codes differ.
std::optional<SmtpReply> parse_smtp_reply(std::string_view bytes);

}  // namespace corvid
