// The certificate detail carried in error texts: it round-trips, splits back out, and pin lists match
// whole words.
#include <gtest/gtest.h>

#include "base/cert_detail.h"

namespace corvid {
namespace {

// Certificate data travels inside an error string as a bracketed suffix, and these tests check
// writing it, splitting it off again and looking up a fingerprint in a list of pins. A fixed
// 64-character string stands for the fingerprint, since the code under test treats it as plain
// text.
const std::string kFp = std::string(64, 'A');

TEST(CertDetail, RoundTripsThroughAnErrorText) {
    CertInfo info{kFp, {"mail.example.com", "imap.example.com"}};
    const std::string text = "TLS handshake failed" + append_cert_detail(info);
    // The suffix starts on its own line, with a colon before the names and commas between them.
    EXPECT_EQ(text, "TLS handshake failed\n\u27E6cert:" + kFp + ":mail.example.com,imap.example.com\u27E7");
    auto [rest, got] = split_cert_detail(text);
    EXPECT_EQ(rest, "TLS handshake failed");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, info);
}

TEST(CertDetail, SplitTable) {
    // Rows cover damaged or partial details: missing names give an empty list, empty names are
    // dropped ("a,,b" gives a and b), and only the first of two details is taken out, leaving the
    // second in the text.
    struct Case {
        std::string in, rest, fp;
        std::vector<std::string> names;
        bool has;
    } cases[] = {
        {"plain error", "plain error", "", {}, false},
        {"e\n\u27E6cert:F1:a\u27E7 tail", "e tail", "F1", {"a"}, true},
        {"e\n\u27E6cert:F1:a,,b", "e", "F1", {"a", "b"}, true},  // no closing bracket: to the end
        {"e\n\u27E6cert:F1:\u27E7", "e", "F1", {}, true},
        {"e\n\u27E6cert:F1\u27E7", "e", "F1", {}, true},
        {"e\n\u27E6cert:F1:a\u27E7\n\u27E6cert:F2:b\u27E7", "e\n\u27E6cert:F2:b\u27E7", "F1", {"a"}, true},
    };
    for (const auto &c : cases) {
        auto [rest, got] = split_cert_detail(c.in);
        EXPECT_EQ(rest, c.rest) << c.in;
        EXPECT_EQ(strip_cert_detail(c.in), c.rest);
        ASSERT_EQ(got.has_value(), c.has) << c.in;
        if (got) {
            EXPECT_EQ(got->fingerprint, c.fp);
            EXPECT_EQ(got->names, c.names);
        }
    }
}

TEST(CertDetail, PinListMatchesWholeWordsIgnoringCase) {
    // A newline and a no-break space separate words just as a space does.
    const std::string pins = "AB12CD\nef34\u00A0 0099";
    EXPECT_TRUE(contains_word_ignore_case(pins, "ab12cd"));
    EXPECT_TRUE(contains_word_ignore_case(pins, "EF34"));
    EXPECT_TRUE(contains_word_ignore_case(pins, "0099"));
    EXPECT_FALSE(contains_word_ignore_case(pins, "AB12"));  // a prefix is not a pin
    // An empty word never matches, even though two separators stand side by side in the list.
    EXPECT_FALSE(contains_word_ignore_case(pins, ""));
    EXPECT_FALSE(contains_word_ignore_case("", "AB"));
}

}  // namespace
}  // namespace corvid
