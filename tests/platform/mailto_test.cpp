// The mailto reader and its percent-decoding, as tables of URLs and results.
#include "platform/mailto.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(Mailto, Table) {
    const struct {
        const char *url;
        MailtoRequest expected;
    } cases[] = {
        {"mailto:a@b?subject=Hello%20there&body=Line%0D%0Atwo", {"a@b", "", "", "Hello there", "Line\ntwo"}},
        // Line ends as links write them, as old Macs did and mixed: one line feed each.
        {"mailto:?body=one%0D%0Atwo%0Dthree%0D%0D%0Afour%0A%0Afive%0D",
         {"", "", "", "", "one\ntwo\nthree\n\nfour\n\nfive\n"}},
        {"MAILTO:mailto:x+y@b?subject=1%2B1", {"x y@b", "", "", "1+1", ""}},
        {"mailto:a@b?to=c@d&TO=e@f", {"a@b, c@d, e@f", "", "", "", ""}},
        {"mailto:?to=c@d", {"c@d", "", "", "", ""}},
        {"mailto:a?%73ubject=x&cc=1&cc=2&bcc=3&x=4&&", {"a", "2", "3", "", ""}},
        {"a@b?subject", {"a@b", "", "", "", ""}},
        {"mailto:?subject=%D0%96%", {"", "", "", "Ж%", ""}},
        {"mailto:?subject=%4%zz%-1%\xD0\x96", {"", "", "", "%4%zz%-1%Ж", ""}},
        {"mailto:?subject=%FF", {"", "", "", "\uFFFD", ""}},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_mailto(c.url), c.expected) << c.url;
}

// What an outside link may try: a second line smuggled into a one-line field,
// NUL bytes, keys that would reach the user's files or the sending account.
TEST(Mailto, HostileLinks) {
    const struct {
        std::string url;
        MailtoRequest expected;
    } cases[] = {
        {"mailto:a@b?subject=Hi%0D%0ABcc:%20x@evil.test", {"a@b", "", "", "Hi  Bcc: x@evil.test", ""}},
        {"mailto:a@b%0D%0Ac@d?cc=e%0Af&bcc=g%09h", {"a@b  c@d", "e f", "g h", "", ""}},
        {"mailto:a@b?to=c%0D%0Ad", {"a@b, c  d", "", "", "", ""}},
        {"mailto:a%00b?subject=x%00y%7F&body=one%00%0D%0Atwo%09three", {"a b", "", "", "x y ", "one\ntwo\tthree"}},
        {"mailto:a@b?attach=~/.ssh/id_rsa&attachment=/etc/passwd&from=boss@corp.test", {"a@b", "", "", "", ""}},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_mailto(c.url), c.expected) << c.url;
}

TEST(Mailto, LargeBodyKeptWhole) {
    std::string encoded, plain;
    for (int i = 0; i < 120 * 1024 / 5; ++i) encoded += "line%0A", plain += "line\n";
    const MailtoRequest r = parse_mailto("mailto:a@b?body=" + encoded);
    EXPECT_EQ(r.body.size(), plain.size());
    EXPECT_EQ(r.body, plain);
}

}  // namespace
}  // namespace corvid
