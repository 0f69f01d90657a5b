// POP3 replies as bytes: the framer that finds where a status line or a
// multi-line answer ends, and the dot-unstuffing of a multi-line answer's
// body. Neither does any I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/framing.h"

namespace corvid {

// The most bytes one multi-line answer may hold (as sent, terminator
// included), so that a server can't make the client buffer without end.
inline constexpr size_t kMaxPop3Answer = 128u * 1024 * 1024;

// Finds the end of one reply at the start of the buffered bytes:
// - a status line ("+OK ..." or "-ERR ..."): one line up to and including its
//   LF, more than kMaxLineLength bytes without one Invalid (too_large,
//   "line too long");
// - a multi-line answer (what follows the status line of a command such as
//   UIDL or RETR): lines up to and including the terminator, a line of one
//   "." before CR LF or LF. Its lines are bounded only by the answer as a
//   whole: more than kMaxPop3Answer bytes is Invalid (too_large,
//   "POP3 answer too large").
// Each scan resumes where the last one stopped.
class Pop3Framer final : public Framer {
public:
    enum class Reply { StatusLine, MultiLine };
    explicit Pop3Framer(Reply reply) : reply_(reply) {}
    Frame scan(std::string_view bytes) override;
    void reset() override;

private:
    Reply reply_;
    size_t line_start_ = 0;  // where the line being looked for starts
    size_t searched_ = 0;    // bytes from line_start_ on known to hold no LF
};

// The body of a multi-line answer as the framer delimited it: its lines
// without the terminator, line ends kept, the first byte dropped from every
// line that starts with ".." (a line that starts with a single "." stays).
std::string pop3_unstuff(std::string_view answer);

}  // namespace corvid
