// The IMAP framer, first-line parser and quoting, on byte strings alone.
#include <gtest/gtest.h>

#include "imap/response.h"
#include "support/framing.h"

namespace corvid {
namespace {

using State = Frame::State;

Frame frame_imap_response(std::string_view bytes) {
    ImapFramer framer;
    return test::frame_all(framer, bytes);
}

TEST(ImapFramer, FindsTheEndOfOneWholeResponse) {
    struct Case {
        std::string bytes;
        State state;
        size_t length;
    } cases[] = {
        {"", State::NeedMore, 0},
        {"* OK ready", State::NeedMore, 0},
        {"* OK ready\r\n", State::Complete, 12},
        {"* OK ready\r\na1 OK", State::Complete, 12},
        {"* OK bare LF\n", State::Complete, 13},
        // A literal: the response goes on after its bytes.
        {"* 1 FETCH (BODY[] {5}\r\nab\r\nc)\r\n", State::Complete, 31},
        {"* 1 FETCH (BODY[] {5}\r\nab\r\n", State::NeedMore, 0},
        {"* 1 FETCH (BODY[] {5}\r\nab\r\nc)", State::NeedMore, 0},
        // Literal bytes that look like a line end or another literal are data.
        {"* X {3}\r\n{9}\r\n", State::Complete, 14},
        {"* X {0+}\r\n)\r\n", State::Complete, 13},
        {"* X {}\r\n", State::Complete, 8},
        {"* X {1a}\r\n", State::Complete, 10},
        {"* X {99999999999}\r\n", State::Invalid, 0},
        {"* X {70000000}\r\n", State::Invalid, 0},
        // A status response's text and a continuation request carry no
        // literal, whatever they end with; other responses do.
        {"a1 NO bad {5}\r\n", State::Complete, 15},
        {"a1 no bad {5}\r\n", State::Complete, 15},
        {"* OK [ALERT] {3}\r\n", State::Complete, 18},
        {"* BAD {2}\r\n", State::Complete, 11},
        {"* BYE {2}\r\n", State::Complete, 11},
        {"* PREAUTH {99999999999}\r\n", State::Complete, 25},
        {"+ send {2}\r\n", State::Complete, 12},
        {"* OKAY {2}\r\nab\r\n", State::Complete, 16},
        {"* LIST () \"/\" {5}\r\nINBOX\r\n", State::Complete, 26},
        // Only a response's first line can be a status line: a later line
        // whose words merely look like one still announces its literal.
        {"* 1 FETCH (X {3}\r\nabc OK {2}\r\nxy)\r\n", State::Complete, 35},
    };
    for (const auto &c : cases) {
        ImapFramer framer;
        for (const Frame f : {frame_imap_response(c.bytes), test::frame_byte_by_byte(framer, c.bytes)}) {
            EXPECT_EQ(f.state, c.state) << c.bytes;
            if (c.state == State::Complete) {
                EXPECT_EQ(f.length, c.length) << c.bytes;
            }
        }
    }
}

// A server can't make the client hold more than one bounded response: bytes
// without a line end, or literals that each fit but together don't, are refused.
TEST(ImapFramer, BoundsOneResponse) {
    const std::string big_literal = "* 1 FETCH (A {" + std::to_string(kMaxImapLiteral) + "}\r\n";
    std::string endless(kMaxImapResponse, 'x');
    EXPECT_EQ(frame_imap_response(endless).state, State::NeedMore);
    endless += 'x';
    EXPECT_EQ(frame_imap_response(endless).state, State::Invalid);
    endless.clear();
    endless.shrink_to_fit();

    std::string two = big_literal + std::string(kMaxImapLiteral, 'a');
    EXPECT_EQ(frame_imap_response(two).state, State::NeedMore);
    two += " B {" + std::to_string(kMaxImapLiteral) + "}\r\n";
    const Frame f = frame_imap_response(two);
    EXPECT_EQ(f.state, State::Invalid);
    EXPECT_EQ(f.error, ErrorKind::too_large);
    EXPECT_EQ(f.reason, "response too large");
}

// A framer fed in 4 KiB reads, as the session feeds it, resumes where it
// stopped: literals and line ends that straddle the reads frame exactly as
// when all bytes are there at once.
TEST(ImapFramer, ResumesAcrossReads) {
    std::string response = "* 1 FETCH (";
    while (response.size() < 1024 * 1024) response += "X {10}\r\n0123456789 ";
    response += "Y)\r\n";
    ImapFramer framer;
    Frame f;
    for (size_t n = 4096; f.state == State::NeedMore; n = std::min(n + 4096, response.size()))
        f = framer.scan(std::string_view(response).substr(0, n));
    EXPECT_EQ(f.state, State::Complete);
    EXPECT_EQ(f.length, response.size());

    // After reset() the same framer frames the next response from its start.
    framer.reset();
    f = framer.scan("* 2 EXISTS\r\n");
    EXPECT_EQ(f.state, State::Complete);
    EXPECT_EQ(f.length, 12u);
}

TEST(ImapParser, TagStatusAndText) {
    struct Case {
        std::string bytes;
        ImapResponse::Kind kind;
        std::string tag, status, text;
    } cases[] = {
        {"* OK [CAPABILITY IMAP4rev1] ready\r\n", ImapResponse::Kind::Untagged, "", "OK", "[CAPABILITY IMAP4rev1] ready"},
        {"a1 ok done\r\n", ImapResponse::Kind::Tagged, "a1", "OK", "done"},
        {"a2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", ImapResponse::Kind::Tagged, "a2", "NO",
         "[AUTHENTICATIONFAILED] Authentication failed."},
        {"a3 BAD\r\n", ImapResponse::Kind::Tagged, "a3", "BAD", ""},
        {"* BYE going\r\n", ImapResponse::Kind::Untagged, "", "BYE", "going"},
        {"* 3 EXISTS\r\n", ImapResponse::Kind::Untagged, "", "", "3 EXISTS"},
        {"+ go ahead\r\n", ImapResponse::Kind::Continuation, "", "", "go ahead"},
        {"a4 NO bad {5}\r\n", ImapResponse::Kind::Tagged, "a4", "NO", "bad {5}"},
    };
    for (const auto &c : cases) {
        const ImapResponse r = parse_imap_response(c.bytes);
        EXPECT_EQ(r.kind, c.kind) << c.bytes;
        EXPECT_EQ(r.tag, c.tag) << c.bytes;
        EXPECT_EQ(r.status, c.status) << c.bytes;
        EXPECT_EQ(r.text, c.text) << c.bytes;
        EXPECT_EQ(r.raw, c.bytes);
    }
}

TEST(ImapQuote, EscapesAndRefusesLineBreaks) {
    EXPECT_EQ(imap_quote("plain"), "\"plain\"");
    EXPECT_EQ(imap_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(imap_quote(""), "\"\"");
    EXPECT_EQ(imap_quote("\xD0\xB4"), "\"\xD0\xB4\"");
    EXPECT_FALSE(imap_quote("a\r\nb").has_value());
    EXPECT_FALSE(imap_quote("a\nb").has_value());
    EXPECT_FALSE(imap_quote(std::string("a\0b", 3)).has_value());
}

}  // namespace
}  // namespace corvid
