#include "mime/html_text.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(HtmlToText, Layout) {
    struct Case {
        std::string html, text;
    } cases[] = {
        {"<html><head><title>T</title><style>p{}</style></head><body><p>a  b</p><p>c</p></body></html>",
         "a b\n\nc"},
        {"x<br>y<br><br>z", "x\ny\n\nz"},
        {"<br><br>x", "x"},
        {"<script>alert(1)</script>ok", "ok"},
        {"<pre>a  b\n c</pre>", "a  b\n c"},
        {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3"},
        {"&lt;tag&gt; &amp;amp; caf&eacute;", "<tag> &amp; caf\xC3\xA9"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(HtmlToText, DeepNestingIsRenderedWithoutTheTreeBuilder) {
    // Far deeper than any real message; the tree builder would need minutes.
    std::string html;
    for (int i = 0; i < 200000; ++i) html += "<div>";
    html += "deep <script>x()</script>text";
    EXPECT_EQ(html_to_text(html), "deep text");

    // End tags of elements that are not open close nothing, so they do not
    // hide the depth either; nor do end tags that leave a formatting element
    // open behind them.
    for (const char *unit : {"<div></x>", "<i><b></i>", "<div><b></div>"}) {
        std::string stray;
        for (int i = 0; i < 200000; ++i) stray += unit;
        EXPECT_EQ(html_to_text(stray + "deep text"), "deep text") << unit;
    }
}

}  // namespace
}  // namespace corvid
