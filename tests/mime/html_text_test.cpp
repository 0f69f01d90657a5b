// Rendering HTML as plain text, and the text outline link texts are rendered from.
#include "mime/html_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "mime/header_summary.h"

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

TEST(HtmlDeclaredCharset, MetaElementsAsBrowsersReadThemBeforeParsing) {
    const struct {
        std::string html, charset;
    } cases[] = {
        {"<html><head><meta charset=\"KOI8-R\"></head>", "koi8-r"},
        {"<meta charset=windows-1251>", "windows-1251"},
        {"<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=koi8-r'>", "koi8-r"},
        {"<meta http-equiv=Content-Type content=\"text/html;charset = 'iso-8859-5'\">", "iso-8859-5"},
        {"<meta content=\"text/html; charset=koi8-u\" http-equiv=\"content-type\">", "koi8-u"},
        {"<meta charset=\"utf-16le\">", "utf-8"},
        // Not a declaration: commented out, no http-equiv, another http-equiv,
        // after the body begins, or a name no charset has.
        {"<!-- <meta charset=koi8-r> --><p>x", ""},
        {"<meta content=\"text/html; charset=koi8-r\">", ""},
        {"<meta http-equiv=refresh content=\"5; charset=koi8-r\">", ""},
        {"<body><meta charset=koi8-r>", ""},
        {"<meta charset=\"koi8-r//TRANSLIT\">", ""},
        // A quoted ">" does not end a tag; a name passed over lets a later one count.
        {"<div title=\"a > <meta charset=x\"><meta charset=\"bad name\"><meta charset=cp866>", "cp866"},
        {"<p>no head at all", ""},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(html_declared_charset(c.html), c.charset) << c.html;
    // Only the first 16 KiB are looked at.
    EXPECT_EQ(html_declared_charset(std::string(16384, ' ') + "<meta charset=koi8-r>"), "");
    EXPECT_EQ(html_declared_charset(std::string(16000, ' ') + "<meta charset=koi8-r>"), "koi8-r");
}

TEST(HtmlTextOutline, RendersAsTheDocumentDoes) {
    // Once white space is collapsed (as link texts are), the outline renders
    // to the document's own text.
    const std::string cases[] = {
        "<P CLASS=x>One</p><p>two<br>three</P>four<div>five</div><b>si</b>x",
        "<ul><li>a<li>b</ul><table><tr><td>1<td>2</table>after",
        "a<script>var s = '<b>no</b>';</script>b<STYLE>p{}</STYLE>c<title>t</title>d"
        "<template><i>no</i></template>e<noscript>no</noscript>f",
        "<img alt=\"a > b\" src='x>y' data-x=1>pic<!-- <b>no</b> -->tail<!doctype html><?pi?></>",
        "1 < 2 &amp; 3 &lt; 4 caf&eacute; <span\n  title=\"t\">in</span>line",
        "<head><title>t</title></head><body>body <a href=x>link</a></body>",
        "  lead\n\t and   trail  ",
    };
    for (const std::string &html : cases) {
        std::vector<size_t> marks;
        const std::string outline = html_text_outline(html, marks);
        EXPECT_EQ(collapse_whitespace(html_to_text(outline), 1000), collapse_whitespace(html_to_text(html), 1000))
            << html << "\n" << outline;
    }
}

TEST(HtmlTextOutline, MarkupCostsNothingAndMarksFollowTheText) {
    const std::string picture = "<img src=\"data:image/png;base64," + std::string(100'000, 'A') + "\">";
    std::string html = "<p>" + picture + "start <a href=\"x\" title=\"a>b\">";
    const size_t inside = html.size() - 12;  // within the anchor's tag: the text after the tag
    const size_t after_tag = html.size();
    html += picture + "<i>link</i> text";
    const size_t end = html.size();
    html += "</a>   <div></div>\n<br>" + picture + "<div>rest</div>";
    std::vector<size_t> marks = {0, inside, after_tag, end, html.size()};
    const std::string outline = html_text_outline(html, marks);
    EXPECT_EQ(outline, "start link text<br>rest");
    EXPECT_EQ(marks.front(), 0u);
    EXPECT_EQ(marks[1], marks[2]);
    EXPECT_EQ(collapse_whitespace(outline.substr(marks[2], marks[3] - marks[2]), 100), "link text");
    EXPECT_EQ(outline.substr(marks[3]), "<br>rest");
    EXPECT_EQ(marks.back(), outline.size());
}

}  // namespace
}  // namespace corvid
