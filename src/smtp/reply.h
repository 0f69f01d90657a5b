// SMTP replies as bytes: the framer that finds where one whole (possibly
// multi-line) reply ends, and the parser into code and lines. No I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct SmtpFrame {
    enum class State { NeedMore, Complete, Invalid };
    State state = State::NeedMore;
    size_t length = 0;
};

// A reply is complete at the first line whose fourth byte is not "-".
// Lines must start with three digits; more than kMaxSmtpReply bytes without
// an end is Invalid.
SmtpFrame frame_smtp_reply(std::string_view bytes);

// Parses one whole reply as the framer delimited it; none when a line does
// not start with a three-digit code or the codes differ.
std::optional<SmtpReply> parse_smtp_reply(std::string_view bytes);

}  // namespace corvid
