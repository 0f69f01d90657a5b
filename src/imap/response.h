// IMAP responses as bytes: the framer that finds where one whole response
// ends (its line and every literal), and the parser of a response's first
// line into tag, status and text. Neither does any I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/framing.h"

namespace corvid {

// The largest literal a server may send inside one response.
inline constexpr size_t kMaxImapLiteral = 64u * 1024 * 1024;
// The most bytes one whole response may hold, lines and literals together,
// so that a server can't make the client buffer without end.
inline constexpr size_t kMaxImapResponse = 2 * kMaxImapLiteral;

// Finds the end of one whole response: lines end with LF; a line ending in
// "{N}" or "{N+}" is followed by N bytes of literal and then more of the same
// response. A status response (OK, NO, BAD, BYE or PREAUTH, tagged or not)
// and a continuation request carry no literal: their first line is the whole
// response whatever its text ends with. A literal over kMaxImapLiteral or a
// response over kMaxImapResponse is Invalid (too_large, "response too large").
// Each scan resumes where the last one stopped.
class ImapFramer final : public Framer {
public:
    Frame scan(std::string_view bytes) override;
    void reset() override;

private:
    size_t line_start_ = 0;  // where the line being looked for starts
    size_t searched_ = 0;    // bytes from line_start_ on known to hold no LF
    bool first_line_ = true;
};

struct ImapResponse {
    enum class Kind { Untagged, Continuation, Tagged };
    Kind kind = Kind::Untagged;
    std::string tag;     // the tag of a tagged response
    std::string status;  // "OK", "NO", "BAD", "BYE", "PREAUTH" (upper case) or empty
    std::string text;    // the rest of the first line, without its line end
    std::string raw;     // the whole response as received
};

// Parses one whole response as the framer delimited it.
ImapResponse parse_imap_response(std::string_view bytes);

// The bytes a response holds in memory: the record and each of its texts
// (the text of its first line is held apart from `raw`, so a response with
// a long first line holds it twice).
size_t imap_response_footprint(const ImapResponse &response);

// A value as an IMAP quoted string (backslash and double quote escaped);
// none when it holds CR, LF or NUL, which a quoted string cannot carry.
std::optional<std::string> imap_quote(std::string_view value);

}  // namespace corvid
