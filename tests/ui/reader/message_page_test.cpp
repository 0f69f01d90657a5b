// The page builder: escaping, links, the plain-text markup and the whole
// page, byte for byte.
#include "ui/reader/message_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// An empty body leaves only the wrapper, so these four pages pin the policy and the style sheet
// alone. The image choice changes just img-src, from "data:" to "data: http: https:"; the dark
// flag changes just the style rules. An empty body does not count as plain text, so even the dark
// pages have a white background, there marked !important and with the padding moved to 12px 14px.
TEST(MessagePage, EmptyPagesForEachThemeAndImageChoice) {
    struct Golden {
        bool dark, images;
        const char *page;
    };
    const std::vector<Golden> pages = {
        {false, false,
         R"PAGE(<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline' http: https:; font-src data: http: https:; media-src data:;"><style>html,body{margin:0;padding:0} body{padding:8px 2px;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.45;word-wrap:break-word;overflow-wrap:anywhere} a{text-decoration:underline} .plain{white-space:pre-wrap;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.35} .q{color:#8E9097} img{max-width:100%;height:auto} table{max-width:100%} pre{white-space:pre-wrap} html,body{background:#FFFFFF;color:#202124} a{color:#0B63CE} ::-webkit-scrollbar{width:10px;height:10px} ::-webkit-scrollbar-thumb{background:#55575c;border-radius:5px} ::-webkit-scrollbar-track{background:transparent}</style></head><body></body></html>)PAGE"},
        {false, true,
         R"PAGE(<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data: http: https:; style-src 'unsafe-inline' http: https:; font-src data: http: https:; media-src data:;"><style>html,body{margin:0;padding:0} body{padding:8px 2px;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.45;word-wrap:break-word;overflow-wrap:anywhere} a{text-decoration:underline} .plain{white-space:pre-wrap;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.35} .q{color:#8E9097} img{max-width:100%;height:auto} table{max-width:100%} pre{white-space:pre-wrap} html,body{background:#FFFFFF;color:#202124} a{color:#0B63CE} ::-webkit-scrollbar{width:10px;height:10px} ::-webkit-scrollbar-thumb{background:#55575c;border-radius:5px} ::-webkit-scrollbar-track{background:transparent}</style></head><body></body></html>)PAGE"},
        {true, false,
         R"PAGE(<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline' http: https:; font-src data: http: https:; media-src data:;"><style>html,body{margin:0;padding:0} body{padding:8px 2px;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.45;word-wrap:break-word;overflow-wrap:anywhere} a{text-decoration:underline} .plain{white-space:pre-wrap;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.35} .q{color:#8E9097} img{max-width:100%;height:auto} table{max-width:100%} pre{white-space:pre-wrap} html,body{background:#FFFFFF !important;color:#202124} body{display:flow-root;min-height:100%;padding:12px 14px} a{color:#0B63CE} ::-webkit-scrollbar{width:10px;height:10px} ::-webkit-scrollbar-thumb{background:#55575c;border-radius:5px} ::-webkit-scrollbar-track{background:transparent}</style></head><body></body></html>)PAGE"},
        {true, true,
         R"PAGE(<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data: http: https:; style-src 'unsafe-inline' http: https:; font-src data: http: https:; media-src data:;"><style>html,body{margin:0;padding:0} body{padding:8px 2px;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.45;word-wrap:break-word;overflow-wrap:anywhere} a{text-decoration:underline} .plain{white-space:pre-wrap;font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.35} .q{color:#8E9097} img{max-width:100%;height:auto} table{max-width:100%} pre{white-space:pre-wrap} html,body{background:#FFFFFF !important;color:#202124} body{display:flow-root;min-height:100%;padding:12px 14px} a{color:#0B63CE} ::-webkit-scrollbar{width:10px;height:10px} ::-webkit-scrollbar-thumb{background:#55575c;border-radius:5px} ::-webkit-scrollbar-track{background:transparent}</style></head><body></body></html>)PAGE"},
    };
    // A failure prints both flags run together, dark first: "truefalse" is the dark page without
    // images.
    for (const auto &g : pages) EXPECT_EQ(build_web_view_page("", g.dark, g.images), g.page) << g.dark << g.images;
}

// The page around `body`: what lies between "<body>" and "</body></html>".
std::string body_of(const std::string &page) {
    // The 6 is the length of "<body>". The page has to hold that tag; the style sheet before it
    // names body only in selectors, so the first match is the real one.
    const size_t start = page.find("<body>") + 6;
    // The tail is cut by its length, 14 characters, and not searched for, so a body that itself
    // holds "</body>" would come back whole.
    return page.substr(start, page.size() - start - std::string("</body></html>").size());
}

// The dark colours are used only when the theme is dark and the body is plain text. An HTML body
// stays on white, since its own colours may assume a light page. The builder tells the two apart
// by the markup of the body, which is why the plain text here goes through plain_text_body_html
// first.
TEST(MessagePage, ThemeFollowsDarkAndPlainText) {
    const std::string plain = plain_text_body_html("hi"), html = "<p>hi</p>";
    const std::string dark_plain = "html,body{background:#1E1F22;color:#E2E2E5} a{color:#4DA3FF}";
    const std::string light = "html,body{background:#FFFFFF;color:#202124} a{color:#0B63CE}";
    // This differs from the light rule right after "#FFFFFF": one goes on with a semicolon, the
    // other with " !important". Neither string can be found in the other's page, so each search
    // below tells the two themes apart.
    const std::string forced_white = "html,body{background:#FFFFFF !important;color:#202124}";
    EXPECT_NE(build_web_view_page(plain, false, false, std::nullopt).find(light), std::string::npos);
    EXPECT_NE(build_web_view_page(html, false, false).find(light), std::string::npos);
    EXPECT_NE(build_web_view_page(plain, true, false, std::nullopt).find(dark_plain), std::string::npos);
    EXPECT_NE(build_web_view_page(html, true, false).find(forced_white), std::string::npos);
    // An HTML body that holds the plain-text marker is themed as plain text.
    EXPECT_NE(build_web_view_page("<div class=\"plain\">x</div>", true, false).find(dark_plain), std::string::npos);
    // A remote picture stays in the markup; only the policy differs.
    const std::string img = "<img src=\"https://x.org/a.png\">";
    // The same markup goes through both image choices, so a difference between the pages can only
    // come from the wrapper.
    const std::string blocked = build_web_view_page(img, false, false), allowed = build_web_view_page(img, false, true);
    EXPECT_EQ(body_of(blocked), img);
    EXPECT_NE(blocked, allowed);
    // The semicolon is part of the check: the page that allows pictures has "img-src data: http:
    // https:;", which a search for "img-src data:" would match too.
    EXPECT_NE(blocked.find("img-src data:;"), std::string::npos);
}

// html_escape covers the double quote but leaves the single one, so its result belongs in
// double-quoted attributes or in text. html_escape_text leaves both quotes and fits only text
// between tags.
TEST(MessagePage, Escaping) {
    EXPECT_EQ(html_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // An entity in the input is plain text like the rest: its ampersand is escaped again and the
    // reader sees "&lt;" as it was typed. Escaping a string twice therefore changes what is shown.
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(html_escape_text("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d\"e'f");
}

TEST(MessagePage, LinkifyWord) {
    const std::string long70 = "https://example.com/" + std::string(50, 'a');
    // One character more, 71, and the visible text shrinks to the host, a slash and an ellipsis,
    // while href and title keep the full address. The host itself is not cut: the case with 80
    // letters b shows all of them and drops only "?q".
    const std::string long71 = "https://example.com/" + std::string(51, 'a');
    struct Case {
        std::string word;
        bool escape;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"(http://ab).", true, "(<a href=\"http://ab\" title=\"http://ab\">http://ab</a>)."},
        {"(http://a).", true, "(http://a)."},
        {"www.abc", true, "<a href=\"https://www.abc\" title=\"https://www.abc\">www.abc</a>"},
        {"WWW.Abc,", true, "<a href=\"https://WWW.Abc\" title=\"https://WWW.Abc\">WWW.Abc</a>,"},
        {"www.ab", true, "www.ab"},
        {"HTTPS://X.ORG", true, "<a href=\"HTTPS://X.ORG\" title=\"HTTPS://X.ORG\">HTTPS://X.ORG</a>"},
        {"<http://x.org>", true, "&lt;<a href=\"http://x.org\" title=\"http://x.org\">http://x.org</a>&gt;"},
        {"<http://x.org>", false, "<<a href=\"http://x.org\" title=\"http://x.org\">http://x.org</a>>"},
        {"\"'[http://x.org/?a=1&b=2]'\"", true,
         "&quot;'[<a href=\"http://x.org/?a=1&amp;b=2\" title=\"http://x.org/?a=1&amp;b=2\">"
         "http://x.org/?a=1&amp;b=2</a>]'&quot;"},
        {"http://x.org/a\"b", false, "<a href=\"http://x.org/a%22b\" title=\"http://x.org/a%22b\">http://x.org/a\"b</a>"},
        {long70, true, "<a href=\"" + long70 + "\" title=\"" + long70 + "\">" + long70 + "</a>"},
        {long71, true, "<a href=\"" + long71 + "\" title=\"" + long71 + "\">example.com/\u2026</a>"},
        {"www." + std::string(80, 'b') + "?q", true,
         "<a href=\"https://www." + std::string(80, 'b') + "?q\" title=\"https://www." + std::string(80, 'b') +
             "?q\">www." + std::string(80, 'b') + "/\u2026</a>"},
        {"x@y.org", true, "<a href=\"mailto:x@y.org\">x@y.org</a>"},
        {"(иван.петров+a@пример.бг);", true,
         "(<a href=\"mailto:иван.петров+a@пример.бг\">иван.петров+a@пример.бг</a>);"},
        {"a@b", true, "a@b"},
        {"@b.org", true, "@b.org"},
        {"a/b@c.org", true, "a/b@c.org"},
        {"a@b.", true, "a@b."},
        {"a&b@c.org", true, "a&amp;b@c.org"},
        {"", true, ""},
        {"...", true, "..."},
    };
    for (const auto &c : cases) EXPECT_EQ(linkify_word(c.word, c.escape), c.out) << c.word;
}

// The text is taken line by line and each line word by word, with the words going through the same
// linking as in LinkifyWord. Blanks and line breaks need no markup of their own, because the style
// of .plain is white-space:pre-wrap.
TEST(MessagePage, PlainTextMarkup) {
    struct Case {
        const char *name;
        std::string text, out;
    };
    const std::vector<Case> cases = {
        {"empty", "", "<div class=\"plain\"></div>"},
        {"quoted lines, also after blanks; > later in a line is no quote",
         "> quoted\n  > also\nnot > quoted",
         "<div class=\"plain\"><span class=\"q\">&gt; quoted</span>\n<span class=\"q\">  &gt; also</span>\n"
         "not &gt; quoted</div>"},
        {"two spaces stay two", "a  b", "<div class=\"plain\">a  b</div>"},
        {"CRLF becomes LF, the last line break starts no line", "a\r\nb\r\n", "<div class=\"plain\">a\nb</div>"},
        {"an empty line inside stays", "a\n\nb", "<div class=\"plain\">a\n\nb</div>"},
        {"a tab stays inside its word", "x\thttp://a.org <b>",
         "<div class=\"plain\">x\thttp://a.org &lt;b&gt;</div>"},
        {"links in a quoted line",
         "> see www.x.org.",
         "<div class=\"plain\"><span class=\"q\">&gt; see <a href=\"https://www.x.org\" title=\"https://www.x.org\">"
         "www.x.org</a>.</span></div>"},
    };
    for (const auto &c : cases) EXPECT_EQ(plain_text_body_html(c.text), c.out) << c.name;
}

// This pass works on existing HTML. It may insert anchors into text runs, but tags, attribute
// values and spacing have to come out exactly as they went in, or the markup of the message would
// break.
TEST(MessagePage, LinkPass) {
    struct Case {
        const char *name;
        std::string in, out;
    };
    const std::string x = "<a href=\"https://www.x.org\" title=\"https://www.x.org\">www.x.org</a>";
    const std::vector<Case> cases = {
        {"text runs get links, spacing kept", "<p>see\u00A0www.x.org\tnow</p>", "<p>see\u00A0" + x + "\tnow</p>"},
        {"not inside an anchor; after it again", "<a href=\"#\">www.x.org</a> www.x.org",
         "<a href=\"#\">www.x.org</a> " + x},
        {"a stray closing anchor leaves the depth at 0", "</a>www.x.org", "</a>" + x},
        {"abbr is no anchor", "<a href=#><abbr>t</abbr>www.x.org</a>www.x.org",
         "<a href=#><abbr>t</abbr>www.x.org</a>" + x},
        {"not in a style sheet, title or head",
         "<head><title>www.x.org</title><style>a{b:url(http://y.org/z)}</style></head>www.x.org",
         "<head><title>www.x.org</title><style>a{b:url(http://y.org/z)}</style></head>" + x},
        {"header element waits for its closing tag", "<header>www.x.org</header>www.x.org",
         "<header>www.x.org</header>" + x},
        {"runs without a candidate as written stay", "<p>WWW.X.ORG HTTP://X.ORG</p>", "<p>WWW.X.ORG HTTP://X.ORG</p>"},
        {"a > inside a quoted value does not end the tag", "<td title=\"a > b www.x.org\">c</td>",
         "<td title=\"a > b www.x.org\">c</td>"},
        {"nor inside a single-quoted one after blanks", "<td title = 'a > www.x.org'>www.x.org</td>",
         "<td title = 'a > www.x.org'>" + x + "</td>"},
        {"an unclosed quote runs to the end", "<td title=\"a > www.x.org", "<td title=\"a > www.x.org"},
    };
    for (const auto &c : cases) EXPECT_EQ(link_bare_addresses(c.in), c.out) << c.name;
}

// The last argument of the page builder says where the message's own HTML begins: nullopt means
// nowhere, a number is a byte offset into the body, and leaving it out means from the start.
TEST(MessagePage, OnlyTheMessagesHtmlIsSanitized) {
    // A text message and a header block show what they say; neither is markup of the message's.
    const std::string text = "set online=true now, javascript:void(0) <script>x</script>";
    // The text is full of strings the sanitizer would alter in HTML, such as "javascript:" and
    // "onload=1". They are harmless here because escaping has already turned the markup into text,
    // and they must be shown unchanged.
    const std::string plain = plain_text_body_html(text);
    const std::string headers = mime_headers_html("X-Note: a onload=1 javascript:b <i>");
    const std::string page = build_web_view_page(headers + plain, false, false, std::nullopt);
    EXPECT_EQ(body_of(page),
              "<pre style='font-size:11px;color:#8E9097;white-space:pre-wrap'>X-Note: a onload=1 javascript:b "
              "&lt;i&gt;</pre><hr><div class=\"plain\">set online=true now, javascript:void(0) "
              "&lt;script&gt;x&lt;/script&gt;</div>");
    // An HTML message: the header block stays, the message's part is sanitized.
    const std::string html = "<p onclick=\"x\">a</p><script>y</script><a href=\"javascript:z\">b</a>";
    // The offset is the length of the header block, so the block has to come first in the body. In
    // the part after it the handler and the script element with its content are dropped, while the
    // link stays with its scheme changed to "blocked:".
    const std::string mixed = build_web_view_page(headers + html, false, false, headers.size());
    EXPECT_EQ(body_of(mixed), headers + "<p>a</p><a href=\"blocked:z\">b</a>");
    // Without a start the whole body is the message's HTML, as the page always was.
    EXPECT_EQ(body_of(build_web_view_page(html, false, false)), "<p>a</p><a href=\"blocked:z\">b</a>");
}

}  // namespace
}  // namespace corvid
