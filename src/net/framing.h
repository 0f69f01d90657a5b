// The one read loop of every protocol client: a framer that does no I/O says
// where one whole response ends in the buffered bytes, and read_frame reads
// from the stream until it does. Lines (POP3 replies, the certificate probe)
// have their framer here; IMAP, POP3 and SMTP bring their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "net/read_buffer.h"
#include "net/stream.h"

namespace corvid {

// What a framer says of the bytes buffered so far.
struct Frame {
    enum class State { NeedMore, Complete, Invalid };
    State state = State::NeedMore;
    size_t length = 0;                      // Complete: the whole response's length
    ErrorKind error = ErrorKind::protocol;  // Invalid: too_large or protocol
    std::string_view reason;                // Invalid: the client's fixed text for it

    static Frame need_more() { return {}; }
    static Frame complete(size_t length) {
        Frame f;
        f.state = State::Complete;
        f.length = length;
        return f;
    }
    static Frame invalid(ErrorKind kind, std::string_view reason) {
        Frame f;
        f.state = State::Invalid;
        f.error = kind;
        f.reason = reason;
        return f;
    }
};

// Finds the end of one whole response at the start of the buffered bytes.
// Between two reset() calls every scan sees the bytes of the scan before with
// more appended, so a framer resumes where it stopped instead of scanning
// again from the start: framing a response costs time in proportion to its
// size however it arrives.
class Framer {
public:
    virtual ~Framer() = default;
    virtual Frame scan(std::string_view bytes) = 0;
    // Forgets the scan so far, for the next response.
    virtual void reset() = 0;
};

// The longest line a LineFramer takes unless its user allows more: far above
// what any server sends in a reply line, low enough that a server sending
// without end can't make the client buffer without end.
inline constexpr size_t kMaxLineLength = 1024 * 1024;

// One line up to and including its LF; more than `max_length` bytes without
// one is Invalid (too_large, "line too long").
class LineFramer final : public Framer {
public:
    explicit LineFramer(size_t max_length = kMaxLineLength) : max_length_(max_length) {}
    Frame scan(std::string_view bytes) override;
    void reset() override { searched_ = 0; }

private:
    size_t max_length_;
    size_t searched_ = 0;  // leading bytes already known to hold no LF
};

// How a read's limit counts: over the whole response, or as the longest
// silence allowed, starting anew whenever bytes arrive (so that a large
// response on a slow line is not cut off while the server keeps sending).
enum class LimitKind { Total, Inactivity };

// Reads through `buffer` until `framer` (reset first) finds one whole
// response at the buffer's start, all within `limit`; gives its length, the
// bytes staying in the buffer for the caller to parse and consume. Errors:
// the stream's (`closed`, `io`), `timeout` ("timed out") when the limit
// passes, and the framer's kind and text for bytes it refuses. After a
// timeout or refused bytes the stream is closed.
asio::awaitable<Result<size_t>> read_frame(Stream &stream, ReadBuffer &buffer, Framer &framer, Millis limit,
                                           LimitKind kind = LimitKind::Total);

// Reads one line (up to and including LF) within `limit`, through a
// LineFramer of `max_length`. End of stream is `closed`, whatever part of a
// line came.
asio::awaitable<Result<std::string>> read_line(Stream &stream, ReadBuffer &buffer, Millis limit,
                                               size_t max_length = kMaxLineLength);

}  // namespace corvid
