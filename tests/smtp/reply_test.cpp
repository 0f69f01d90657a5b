// The SMTP reply framer and parser, on byte strings alone.
#include <gtest/gtest.h>

#include "smtp/reply.h"
#include "support/framing.h"

namespace corvid {
namespace {

using State = Frame::State;

// Tests the two steps that turn received bytes into a reply: the framer finds where a whole reply
// ends, or that the bytes can't be one, and the parser splits a whole reply into its code and line
// texts. No socket is involved, so partial input is given directly as short strings.
TEST(SmtpFramer, WholeRepliesOnly) {
    struct Case {
        std::string bytes;
        State state;
        // Counts the bytes of the first reply, line ends included: "250-a", "250-b" and "250 c"
        // take 7 bytes each, so 21, and the "221 bye" behind them is left for the next reply.
        size_t length;
        ErrorKind error = ErrorKind::protocol;  // when Invalid
    } cases[] = {
        {"", State::NeedMore, 0},
        {"220 ready", State::NeedMore, 0},
        {"220 ready\r\n", State::Complete, 11},
        {"220\r\n", State::Complete, 5},
        {"250-a\r\n250-b\r\n", State::NeedMore, 0},
        {"250-a\r\n250-b\r\n250 c\r\n221 bye\r\n", State::Complete, 21},
        {"250-\xC3\xA9\r\n250 x\r\n", State::Complete, 15},
        {"hello\r\n", State::Invalid, 0},
        {"250-a\r\nxyz\r\n", State::Invalid, 0},
        {std::string(70000, '2'), State::Invalid, 0, ErrorKind::too_large},
    };
    for (const auto &c : cases) {
        SmtpFramer framer;
        // The result must not depend on how the network splits the bytes, so every case is framed
        // in one piece and again byte by byte.
        for (const Frame f : {test::frame_all(framer, c.bytes), test::frame_byte_by_byte(framer, c.bytes)}) {
            EXPECT_EQ(f.state, c.state) << c.bytes.substr(0, 40);
            if (c.state == State::Complete) {
                EXPECT_EQ(f.length, c.length) << c.bytes;
            }
            if (c.state == State::Invalid) {
                EXPECT_EQ(f.error, c.error) << c.bytes.substr(0, 40);
                EXPECT_EQ(f.reason, "response error: invalid reply");
            }
        }
    }
}

TEST(SmtpParser, CodeAndLines) {
    auto r = parse_smtp_reply("250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 DSN\r\n");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, 250);
    EXPECT_EQ(r->lines, (std::vector<std::string>{"mail.test", "AUTH PLAIN LOGIN", "DSN"}));
    EXPECT_TRUE(r->positive());

    r = parse_smtp_reply("535 5.7.8 Error: authentication failed\r\n");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, 535);
    EXPECT_FALSE(r->positive());
    EXPECT_EQ(r->text(), "5.7.8 Error: authentication failed");

    EXPECT_FALSE(parse_smtp_reply("250-a\r\n251 b\r\n").has_value());  // codes differ
    EXPECT_FALSE(parse_smtp_reply("").has_value());
}

}  // namespace
}  // namespace corvid
