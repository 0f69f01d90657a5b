// The line framer on byte strings alone.
#include <gtest/gtest.h>

#include "net/framing.h"
#include "support/framing.h"

namespace corvid {
namespace {

using State = Frame::State;

// Runs one table through a framer limited to eight bytes, feeding each row both whole and one byte
// at a time, because the verdict must not depend on how the bytes are split between reads.
TEST(LineFramer, OneLineUpToItsLimit) {
    struct Case {
        std::string bytes;
        State state;
        // Counts up to and including the first line end, so "a\r\nb\r\n" gives 3 and the second
        // line is left out; compared only for Complete rows.
        size_t length;
    } cases[] = {
        {"", State::NeedMore, 0},
        {"abc", State::NeedMore, 0},
        {"abc\n", State::Complete, 4},
        {"a\r\nb\r\n", State::Complete, 3},
        {"\n", State::Complete, 1},
        // The limit (8 here) counts the line end.
        {"1234567\n", State::Complete, 8},
        {"12345678", State::NeedMore, 0},
        {"12345678\n", State::Invalid, 0},
        {"123456789", State::Invalid, 0},
    };
    for (const auto &c : cases) {
        LineFramer framer(8);
        for (const Frame f : {test::frame_all(framer, c.bytes), test::frame_byte_by_byte(framer, c.bytes)}) {
            EXPECT_EQ(f.state, c.state) << c.bytes;
            if (c.state == State::Complete) {
                EXPECT_EQ(f.length, c.length) << c.bytes;
            }
            if (c.state == State::Invalid) {
                EXPECT_EQ(f.error, ErrorKind::too_large);
                EXPECT_EQ(f.reason, "line too long");
            }
        }
    }
}

}  // namespace
}  // namespace corvid
