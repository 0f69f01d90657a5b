// The shared read loop and the line framer.
#include "net/framing.h"

namespace corvid {

// Turns bytes that arrive in arbitrary pieces into whole responses. read_frame alternates between
// asking a framer about the buffer and filling it from the stream; read_line runs that loop with a
// LineFramer, then takes the line out. The framer's resume position only holds while the buffer's
// start stays put, so each read begins with a reset.
Frame LineFramer::scan(std::string_view bytes) {
    const size_t lf = bytes.find('\n', searched_);
    if (lf == std::string_view::npos) {
        searched_ = bytes.size();
        if (bytes.size() > max_length_) return Frame::invalid(ErrorKind::too_large, "line too long");
        return Frame::need_more();
    }
    // The LF counts towards the limit: with a limit of 4, "abc\n" passes and "abcd\n" is refused.
    if (lf + 1 > max_length_) return Frame::invalid(ErrorKind::too_large, "line too long");
    return Frame::complete(lf + 1);
}

asio::awaitable<Result<size_t>> read_frame(Stream &stream, ReadBuffer &buffer, Framer &framer, Millis limit,
                                           LimitKind kind) {
    auto deadline = Clock::now() + limit;
    framer.reset();
    for (;;) {
        // Scanning comes before reading, so a response left over from an earlier read completes
        // without waiting on the stream.
        const Frame frame = framer.scan(buffer.data());
        if (frame.state == Frame::State::Complete) co_return frame.length;
        if (frame.state == Frame::State::Invalid) {
            stream.close();
            co_return fail(frame.error, std::string(frame.reason));
        }
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) {
            stream.close();
            co_return fail(ErrorKind::timeout, std::string(kTimedOutText));
        }
        CORVID_CO_TRY_VOID(co_await buffer.fill(stream, left));
        if (kind == LimitKind::Inactivity) deadline = Clock::now() + limit;
    }
}

asio::awaitable<Result<std::string>> read_line(Stream &stream, ReadBuffer &buffer, Millis limit,
                                               size_t max_length) {
    LineFramer framer(max_length);
    CORVID_CO_TRY(const size_t length, co_await read_frame(stream, buffer, framer, limit));
    // data() is a view into the buffer, so the line is copied before consume() may drop its bytes.
    std::string line(buffer.data().substr(0, length));
    buffer.consume(length);
    co_return line;
}

}  // namespace corvid
