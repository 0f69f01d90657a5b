// Styled text markers: stripping them and turning them into HTML.
#include "outgoing/styled_text.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

const std::string B(kBoldMarker), I(kItalicMarker), U(kUnderlineMarker);

TEST(StyledText, StripRemovesOnlyTheThreeMarkers) {
    EXPECT_EQ(strip_style_markers(B + "bold" + B + " " + I + "x" + U + "y"), "bold xy");
    // U+E003 shares the first two bytes but is no marker.
    EXPECT_EQ(strip_style_markers("a\xEE\x80\x83" "b"), "a\xEE\x80\x83" "b");
    EXPECT_EQ(strip_style_markers("\xD0\xB1" + B), "\xD0\xB1");
    EXPECT_EQ(strip_style_markers(""), "");
}

TEST(StyledText, HtmlTable) {
    struct Case {
        std::string in;
        TextStyle start;
        std::string out;
        TextStyle end;
    } cases[] = {
        {"a < b & c > d", {}, "a &lt; b &amp; c &gt; d", {}},
        {"see " + B + "this" + B + " now", {}, "see <b>this</b> now", {}},
        // Opening bold and italic, closing only bold: italic goes on.
        {B + I + "x" + B + "y", {}, "<b><i>x</i></b><i>y</i>", {false, true, false}},
        // A style carried in from the line before opens at the start.
        {"rest" + U, {true, false, true}, "<b><u>rest</u></b>", {true, false, false}},
        // Nested: closing tags in the order u, i, b, then reopened.
        {B + "a" + U + "b" + B + "c" + U, {}, "<b>a</b><b><u>b</u></b><u>c</u>", {}},
        // Empty pairs are dropped.
        {B + B, {}, "", {}},
        {"go to https://example.org/?a=1&b=\"2\" please", {},
         "go to <a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">https://example.org/?a=1&amp;b=&quot;2&quot;</a> please",
         {}},
        {"http://x.bg", {}, "<a href=\"http://x.bg\">http://x.bg</a>", {}},
        {"xhttp://x.bg ftp://y", {}, "xhttp://x.bg ftp://y", {}},
        // A link split by a marker is two segments; only the first starts a link.
        {"http://a" + B + ".bg" + B, {}, "<a href=\"http://a\">http://a</a><b>.bg</b>", {}},
        {"  two  blanks ", {}, "  two  blanks ", {}},
    };
    for (const auto &c : cases) {
        TextStyle st = c.start;
        EXPECT_EQ(styled_text_to_html(c.in, st), c.out) << c.in;
        EXPECT_EQ(st, c.end) << c.in;
    }
}

}  // namespace
}  // namespace corvid
