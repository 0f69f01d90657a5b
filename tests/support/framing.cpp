// Feeding framers whole and byte by byte.
#include "support/framing.h"

namespace corvid::test {

// Both helpers reset the framer first; the byte-wise one rescans a growing prefix, not single new
// bytes, until the state leaves NeedMore.
Frame frame_all(Framer &framer, std::string_view bytes) {
    framer.reset();
    return framer.scan(bytes);
}

Frame frame_byte_by_byte(Framer &framer, std::string_view bytes) {
    framer.reset();
    Frame f = framer.scan(bytes.substr(0, 0));
    for (size_t n = 1; n <= bytes.size() && f.state == Frame::State::NeedMore; ++n)
        f = framer.scan(bytes.substr(0, n));
    return f;
}

}  // namespace corvid::test
