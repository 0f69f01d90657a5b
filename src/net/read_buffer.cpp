// The shared read buffer and line reader.
#include "net/read_buffer.h"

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

asio::awaitable<IoResult> ReadBuffer::fill(Stream &stream, Millis limit) {
    if (start_ > 0 && start_ >= bytes_.size() / 2) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
    const size_t old = bytes_.size();
    bytes_.resize(old + chunk_);
    IoResult r = co_await stream.read_some(bytes_.data() + old, chunk_, limit);
    bytes_.resize(old + (r.ok() ? r.bytes : 0));
    co_return r;
}

size_t line_length(std::string_view bytes) {
    const size_t lf = bytes.find('\n');
    return lf == std::string_view::npos ? 0 : lf + 1;
}

asio::awaitable<LineResult> read_line(Stream &stream, ReadBuffer &buffer, Millis limit, size_t max_length) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const size_t n = line_length(buffer.data());
        if (n > max_length || (n == 0 && buffer.data().size() > max_length)) {
            stream.close();
            co_return LineResult{IoStatus::Failed, {}, "line too long"};
        }
        if (n) {
            LineResult r;
            r.line = std::string(buffer.data().substr(0, n));
            buffer.consume(n);
            co_return r;
        }
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) {
            stream.close();
            co_return LineResult{IoStatus::Timeout, {}, {}};
        }
        IoResult io = co_await buffer.fill(stream, left);
        if (!io.ok()) co_return LineResult{io.status, {}, io.error};
    }
}

}  // namespace corvid
