// Bytes read from a stream and not yet used by a protocol's framer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "net/stream.h"

namespace corvid {

class ReadBuffer {
public:
    // The most one read asks for when the buffer has grown.
    static constexpr size_t kMaxReadSize = 64 * 1024;
    // `chunk`: how many bytes one read from the stream asks for at least.
    explicit ReadBuffer(size_t chunk = 8192) : chunk_(chunk) {}

    std::string_view data() const { return std::string_view(bytes_).substr(start_); }
    bool empty() const { return data().empty(); }
    void consume(size_t n);
    // Drops every buffered byte (before a TLS upgrade, so that nothing a
    // server sent ahead of the handshake is ever read as protected data).
    void clear();
    // Reads once from the stream and appends what arrived: how many bytes
    // did, or the stream's error. Bytes already buffered keep their place in
    // data(): only consume() moves its start.
    asio::awaitable<Result<size_t>> fill(Stream &stream, Millis limit);
    // The same through Stream::read_some_within: 0 when `wait` passed
    // first, the stream still open.
    asio::awaitable<Result<size_t>> fill_within(Stream &stream, Millis wait);

private:
    // Room for one more read at the end of the bytes: where it starts, and how much.
    std::pair<char *, size_t> make_room();

    std::string bytes_;
    size_t start_ = 0;
    size_t chunk_;
};

}  // namespace corvid
