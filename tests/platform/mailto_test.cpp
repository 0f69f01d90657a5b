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
        {"mailto:a@b?subject=Hello%20there&body=Line%0D%0Atwo", {"a@b", "", "", "Hello there", "Line\r\ntwo"}},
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

}  // namespace
}  // namespace corvid
