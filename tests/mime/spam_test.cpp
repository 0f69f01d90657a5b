// The spam header test: verdict header lines and subject tags.
#include "mime/spam.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

// The subject is empty, so the headers alone decide. Names and values ignore case, but exactly one
// space must follow the colon: none or two do not match. Text after the verdict, as in "Yes,
// score=9.1", does no harm, and an invalid byte on an earlier line does not stop the search.
TEST(LooksLikeSpam, HeaderLines) {
    struct Case {
        std::string headers;
        bool spam;
    } cases[] = {
        {"Received: x\r\nX-Spam-Flag: YES\r\n", true},
        {"X-Spam-Flag: YES\r\nReceived: x\r\n", false},  // the first line never counts
        {"A: b\nX-Spam-Flag:YES\n", false},
        {"A: b\nX-Spam-Flag:  YES\n", false},
        {"A: b\nx-spam-status: Yes, score=9.1\n", true},
        {"A: b\nX-Spam-Status: No, score=0.1\n", false},
        {"A: b\nX-Spam: yes\n", true},
        {"A: b\nX-Spam-Verdict: SPAM\n", true},
        {"A: b\nX-Bitdefender-Spam: Yes (1)\n", true},
        {"A: b\nX-MS-Exchange-Organization-SCL: 9\n", true},
        {"A: b\nX-MS-Exchange-Organization-SCL: 5\n", false},
        {"A: \xFF\nX-SPAM-FLAG: yes\n", true},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(looks_like_spam(c.headers, ""), c.spam) << c.headers;
}

// The header line carries no verdict, so the subject alone decides. Leading blanks, including a
// no-break space (C2 A0), are skipped, and brackets and asterisks may be mixed before the word,
// but the tag must open the subject: after "Re:" it does not count.
TEST(LooksLikeSpam, SubjectTags) {
    struct Case {
        std::string subject;
        bool spam;
    } cases[] = {
        {" [SPAM] cheap watches", true},
        {"\xC2\xA0***Spam*** offer", true},
        {"{Spam}", true},
        {"[***SPAM***] x", true},
        {"Re: [SPAM] later", false},
        {"[spa]", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(looks_like_spam("Received: x\n", c.subject), c.spam) << c.subject;
}

}  // namespace
}  // namespace corvid
