// The POP3 framer (status lines and multi-line answers), dot-unstuffing and
// the reading of UIDL listings, on byte strings alone.
#include <gtest/gtest.h>

#include <vector>

#include "pop3/response.h"
#include "support/framing.h"

namespace corvid {
namespace {

using State = Frame::State;
using Reply = Pop3Framer::Reply;

TEST(Pop3Framer, StatusLinesAndMultiLineAnswers) {
    struct Case {
        Reply reply;
        std::string bytes;
        State state;
        size_t length;
    } cases[] = {
        {Reply::StatusLine, "", State::NeedMore, 0},
        {Reply::StatusLine, "+OK ready", State::NeedMore, 0},
        {Reply::StatusLine, "+OK ready\r\n", State::Complete, 11},
        {Reply::StatusLine, "-ERR no\r\n+OK later", State::Complete, 9},
        {Reply::StatusLine, "+OK bare LF\n", State::Complete, 12},
        // A status line ends at its line end even when a multi-line answer follows.
        {Reply::StatusLine, "+OK 2 messages\r\n1 a\r\n.\r\n", State::Complete, 16},
        {Reply::StatusLine, std::string(kMaxLineLength - 1, 'x') + "\n", State::Complete, kMaxLineLength},
        {Reply::StatusLine, std::string(kMaxLineLength, 'x') + "\n", State::Invalid, 0},
        {Reply::StatusLine, std::string(kMaxLineLength + 1, 'x'), State::Invalid, 0},

        {Reply::MultiLine, "", State::NeedMore, 0},
        {Reply::MultiLine, ".\r\n", State::Complete, 3},
        {Reply::MultiLine, ".\n", State::Complete, 2},
        {Reply::MultiLine, "1 a\r\n2 b\r\n.\r\n+OK next", State::Complete, 13},
        // Lines that start with a dot but are not a dot alone go on.
        {Reply::MultiLine, "..\r\n.x\r\n.\r\n", State::Complete, 11},
        {Reply::MultiLine, "a\r\n. \r\n", State::NeedMore, 0},
        {Reply::MultiLine, "a\r\n.\r", State::NeedMore, 0},
        {Reply::MultiLine, "a\r\n.", State::NeedMore, 0},
        // A line longer than a status line may be is fine inside an answer.
        {Reply::MultiLine, std::string(kMaxLineLength + 1, 'x') + "\r\n.\r\n", State::Complete, kMaxLineLength + 6},
    };
    for (const auto &c : cases) {
        Pop3Framer framer(c.reply);
        for (const Frame f : {test::frame_all(framer, c.bytes), test::frame_byte_by_byte(framer, c.bytes)}) {
            EXPECT_EQ(f.state, c.state) << c.bytes.substr(0, 40);
            if (c.state == State::Complete) {
                EXPECT_EQ(f.length, c.length) << c.bytes.substr(0, 40);
            }
            if (c.state == State::Invalid) {
                EXPECT_EQ(f.error, ErrorKind::too_large);
                EXPECT_EQ(f.reason, "line too long");
            }
        }
    }
}

// A server can't make the client hold more than one bounded answer, however
// short its lines.
TEST(Pop3Framer, BoundsOneAnswer) {
    // Lines of 64 bytes, the last one the terminator.
    std::string answer(kMaxPop3Answer, 'x');
    for (size_t i = 63; i < answer.size(); i += 64) answer[i] = '\n';
    answer.replace(answer.size() - 4, 4, "\n.\r\n");
    Pop3Framer framer(Reply::MultiLine);
    Frame f = test::frame_all(framer, answer);
    EXPECT_EQ(f.state, State::Complete);
    EXPECT_EQ(f.length, kMaxPop3Answer);

    answer.insert(answer.size() - 3, "x\n");
    f = test::frame_all(framer, answer);
    EXPECT_EQ(f.state, State::Invalid);
    EXPECT_EQ(f.error, ErrorKind::too_large);
    EXPECT_EQ(f.reason, "POP3 answer too large");
}

TEST(Pop3Unstuff, DropsTheTerminatorAndOneDotOfDoubledDots) {
    struct Case {
        std::string answer, body;
    } cases[] = {
        {".\r\n", ""},
        {".\n", ""},
        {"a\r\n.\r\n", "a\r\n"},
        {"..b\r\n.\r\n", ".b\r\n"},
        {"...\r\n.\r\n", "..\r\n"},
        {"..\r\n.\r\n", ".\r\n"},
        {".c\r\n.\r\n", ".c\r\n"},
        {"x\n..\n.\n", "x\n.\n"},
        {"\r\n.\r\n", "\r\n"},
        {"From: a\r\n\r\n..dots\r\nend.\r\n.\r\n", "From: a\r\n\r\n.dots\r\nend.\r\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(pop3_unstuff(c.answer), c.body) << c.answer;
}

TEST(Pop3Uidl, TakesNumberAndIdAndSkipsLinesThatDontReadAsThem) {
    struct Case {
        std::string listing;
        std::vector<UidlEntry> entries;
    } cases[] = {
        {"", {}},
        {"1 abc\r\n2 def\r\n", {{1, "abc"}, {2, "def"}}},
        {"1 abc extra words\r\n", {{1, "abc"}}},
        {"+7 x\r\n", {{7, "x"}}},
        {"4294967295 top\n", {{4294967295u, "top"}}},
        // Any white space separates, the line end is no part of the id.
        {"  3\t\tid-3  \r\n", {{3, "id-3"}}},
        {"5\xC2\xA0nbsp\r\n6\xE3\x80\x80ideo\r\n", {{5, "nbsp"}, {6, "ideo"}}},
        // Skipped: not a number, one word, signs, overflow, empty lines.
        {"x abc\r\n1\r\n-1 neg\r\n+ lone\r\n- lone\r\n++2 two\r\n2a id\r\n4294967296 big\r\n\r\n9 ok",
         {{9, "ok"}}},
        // Invalid UTF-8 in an id does not travel on.
        {"1 a\xFF" "b\r\n", {{1, "a\xEF\xBF\xBD" "b"}}},
    };
    for (const auto &c : cases) {
        std::string_view rest = c.listing;
        std::vector<UidlEntry> got;
        while (auto e = next_uidl_entry(rest)) got.push_back(*e);
        EXPECT_EQ(got, c.entries) << c.listing;
        EXPECT_TRUE(rest.empty()) << c.listing;
    }
}

}  // namespace
}  // namespace corvid
