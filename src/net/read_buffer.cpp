// The read buffer between a stream and a protocol's framer.
#include "net/read_buffer.h"

#include <algorithm>

namespace corvid {

void ReadBuffer::consume(size_t n) {
    start_ += std::min(n, bytes_.size() - start_);
    if (start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    }
}

void ReadBuffer::clear() {
    bytes_.clear();
    start_ = 0;
}

std::pair<char *, size_t> ReadBuffer::make_room() {
    if (start_ > 0 && start_ >= bytes_.size() / 2) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
    // Once a large response has grown the buffer, reads fill the room it
    // already has (up to 64 KiB at a time) instead of one chunk each.
    const size_t old = bytes_.size();
    const size_t want = std::max(chunk_, std::min(bytes_.capacity() - old, kMaxReadSize));
    bytes_.resize(old + want);
    return {bytes_.data() + old, want};
}

asio::awaitable<Result<size_t>> ReadBuffer::fill(Stream &stream, Millis limit) {
    const auto [at, want] = make_room();
    const size_t old = bytes_.size() - want;
    Result<size_t> r = co_await stream.read_some(at, want, limit);
    bytes_.resize(old + (r.ok() ? *r : 0));
    co_return r;
}

asio::awaitable<Result<size_t>> ReadBuffer::fill_within(Stream &stream, Millis wait) {
    const auto [at, want] = make_room();
    const size_t old = bytes_.size() - want;
    Result<size_t> r = co_await stream.read_some_within(at, want, wait);
    bytes_.resize(old + (r.ok() ? *r : 0));
    co_return r;
}

}  // namespace corvid
