// Checks shared by the libFuzzer targets: a failed check aborts, which
// libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "net/framing.h"

namespace corvid::fuzz {

inline void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

inline void check_utf8(std::string_view text, const char *what) { check(is_valid_utf8(text), what); }

// Frames one response after another from the start of `bytes`, as the read
// loop does: once with everything buffered at once and once with the bytes
// arriving in pieces (sizes 1 to 16, from `seed`). A framer that resumes its
// scan must give the same answer both ways. `on_frame` gets each whole
// response; framing stops at the first answer that is not Complete.
template <class OnFrame>
void frame_each(Framer &framer, std::string_view bytes, uint32_t seed, OnFrame on_frame) {
    while (!bytes.empty()) {
        framer.reset();
        const Frame whole = framer.scan(bytes);
        framer.reset();
        Frame pieces = framer.scan(bytes.substr(0, 0));
        for (size_t n = 0; n < bytes.size() && pieces.state == Frame::State::NeedMore;) {
            seed = seed * 1103515245u + 12345u;
            n = std::min(bytes.size(), n + 1 + (seed >> 16) % 16);
            pieces = framer.scan(bytes.substr(0, n));
        }
        check(whole.state == pieces.state, "framing in pieces gives another state");
        if (whole.state != Frame::State::Complete) return;
        check(whole.length == pieces.length, "framing in pieces gives another length");
        check(whole.length > 0 && whole.length <= bytes.size(), "frame length outside the bytes");
        on_frame(bytes.substr(0, whole.length));
        bytes.remove_prefix(whole.length);
    }
}

}  // namespace corvid::fuzz
