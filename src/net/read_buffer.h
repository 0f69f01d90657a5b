// Bytes read from a stream and not yet used by a protocol's framer, and the
// line reading that POP3, SMTP and the certificate probe share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "net/stream.h"

namespace corvid {

class ReadBuffer {
public:
    // `chunk`: how many bytes one read from the stream asks for.
    explicit ReadBuffer(size_t chunk = 8192) : chunk_(chunk) {}

    std::string_view data() const { return std::string_view(bytes_).substr(start_); }
    bool empty() const { return data().empty(); }
    void consume(size_t n);
    // Drops every buffered byte (before a TLS upgrade, so that nothing a
    // server sent ahead of the handshake is ever read as protected data).
    void clear();
    // Reads once from the stream and appends what arrived.
    asio::awaitable<IoResult> fill(Stream &stream, Millis limit);

private:
    std::string bytes_;
    size_t start_ = 0;
    size_t chunk_;
};

// The length of the first line in `bytes` up to and including its LF; 0 when
// no complete line is there yet.
size_t line_length(std::string_view bytes);

struct LineResult {
    IoStatus status = IoStatus::Ok;
    std::string line;   // the line with its line end, when Ok
    std::string error;  // the system's text, when Failed
    bool ok() const { return status == IoStatus::Ok; }
};

// The longest line read_line takes unless its caller allows more: far above
// what any server sends in a reply line, low enough that a server sending
// without end can't make the client buffer without end.
inline constexpr size_t kMaxLineLength = 1024 * 1024;

// Reads one line (up to and including LF) through the buffer; the deadline
// covers the whole line. End of stream gives Eof, whatever part of a line came.
// More than `max_length` bytes without a line end closes the stream and gives
// Failed with "line too long".
asio::awaitable<LineResult> read_line(Stream &stream, ReadBuffer &buffer, Millis limit,
                                      size_t max_length = kMaxLineLength);

}  // namespace corvid
