// POP3 replies as bytes: the framer that finds where a status line or a
// multi-line answer ends, the dot-unstuffing of a multi-line answer's body and
// the reading of a UIDL listing. None of them does any I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// One line of a UIDL listing: the message's number in this session and the
// server's lasting id for it.
struct UidlEntry {
    uint32_t number = 0;
    std::string uid;
    bool operator==(const UidlEntry &) const = default;
};

// Steps through the lines of an unstuffed UIDL listing: takes lines from the
// front of `listing` until one yields an entry, or gives nullopt once the
// listing is used up. A line is split at Unicode white space; its first word
// must be a decimal number that fits 32 bits (a leading "+" allowed), its
// second word is the id (invalid UTF-8 in it replaced), further words are
// ignored. A line with fewer than two words or another first word is skipped.
std::optional<UidlEntry> next_uidl_entry(std::string_view &listing);

}  // namespace corvid
