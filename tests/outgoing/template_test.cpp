// The HTML template: where content, quote, preheader and signature go, and plain bodies turned into
// HTML.
#include "outgoing/template.h"

#include <gtest/gtest.h>

#include "outgoing/company_template.h"
#include "outgoing/styled_text.h"

namespace corvid {
namespace {

const std::string kBold(kBoldMarker);
// Opening tags only; the tests add the line and the closing tag. This border marks lines placed
// through the quote placeholder, while kGrey below marks quoted lines left in the content.
const std::string kBorder = "<div style=\"border-left:3px solid #FF6B00;padding-left:10px\">";
const std::string kGrey = "<div style=\"color:#666;border-left:3px solid #FF7900;padding-left:8px\">";
const std::string kQuoteCell =
    "<tr><td style=\"padding-top:18px;border-top:1px solid #2a2a3a;font-family:Arial,sans-serif;"
    "font-size:13px;line-height:1.6;color:#8a8a9e;\">";
// One quoted line has a space after its marker and one has none; both forms must be recognised and
// stripped alike.
const std::string kReply = "Thanks!\n\nOn Mon, Ivan wrote:\n> first line\n>second\n";

// Restores the empty slot after each test.
class Template : public ::testing::Test {
protected:
    // The slot outlives a test: a template left in it would make plain_text_body add a signature
    // in the next one.
    void TearDown() override { set_html_template(""); }
};

TEST_F(Template, EmptyTemplateUsesTheMinimalWrapper) {
    EXPECT_EQ(kMinimalTemplate.size(), 226u);
    const std::string expected =
        "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n<body style=\"margin:0;padding:0\">\n"
        "<div style=\"font-family:'Segoe UI',Arial,sans-serif;font-size:14px;line-height:1.5;color:#222222\">\n"
        "Hello<br>\nWorld<br>\n\n</div>\n</body>\n</html>";
    EXPECT_EQ(render_html_body("", "Hello\nWorld"), expected);
    // A template of blanks counts as empty. CR LF reads as LF, and the final line end adds no
    // extra line, so the output is the same as above.
    EXPECT_EQ(render_html_body(" \n\t", "Hello\r\nWorld\n"), expected);
}

TEST_F(Template, ContentGoesBeforeTheBodyTagOrAtTheEnd) {
    // With no content placeholder the body goes just before the closing body tag, found in any
    // letter case and left as written.
    EXPECT_EQ(render_html_body("<html><BODY><p>x</p></BoDy></html>", "Hi"),
              "<html><BODY><p>x</p>Hi<br>\n</BoDy></html>");
    // The single "Hi" is the content. This template has no quote placeholder, and then the
    // preheader placeholder is emptied instead of filled.
    EXPECT_EQ(render_html_body("<p>top</p>{{preheader}}", "Hi"), "<p>top</p>Hi<br>\n");
    // Only the first content placeholder is filled; the second is removed.
    EXPECT_EQ(insert_into_template("a{{content}}b{{content}}", "X"), "aXbX");
}

TEST_F(Template, ReplyWithQuotePlaceholder) {
    const std::string templ = "<p>{{preheader}}</p><table><tr><td>{{content}}</td></tr>{{quote}}</table>";
    // The preheader takes the writer's own text only. The blank line before the quote is dropped,
    // the attribution gets a plain div, and each quoted line loses its marker and gets a bordered
    // one.
    const std::string expected = "<p>Thanks!</p><table><tr><td>Thanks!<br>\n</td></tr>" + kQuoteCell +
                                 "<div>On Mon, Ivan wrote:&nbsp;</div>\n" + kBorder + "first line&nbsp;</div>\n" +
                                 kBorder + "second&nbsp;</div>\n</td></tr></table>";
    EXPECT_EQ(render_html_body(templ, kReply), expected);
    // Without a quoted part the placeholder is emptied.
    EXPECT_EQ(render_html_body(templ, "Just this"), "<p>Just this</p><table><tr><td>Just this<br>\n</td></tr></table>");
}

TEST_F(Template, ReplyWithoutQuotePlaceholderKeepsEverythingInContent) {
    // Without a quote placeholder the body is not split: the blank line stays, and quoted lines
    // keep their escaped marker inside grey divs.
    const std::string html = render_html_body("{{content}}", kReply);
    EXPECT_EQ(html, "Thanks!<br>\n<br>\nOn Mon, Ivan wrote:<br>\n" + kGrey + "&gt; first line</div>" + kGrey +
                        "&gt;second</div>");
}

TEST_F(Template, PreheaderIsCutAndEscaped) {
    const std::string body = "1  <  2\n" + std::string(200, 'z') + "\n\n> quoted";
    const std::string html = render_html_body("[{{preheader}}]{{quote}}", body);
    // Blanks and line breaks shrink to single spaces before the cut at 110 characters: "1 < 2 " is
    // 6, so 104 of the 200 z remain. Escaping comes after the cut, so the longer entity does not
    // count.
    const std::string pre = "[1 &lt; 2 " + std::string(104, 'z') + "]";
    EXPECT_EQ(html.substr(0, pre.size()), pre);
    // Style markers are not part of the preheader; characters count, not bytes.
    std::string zh120, zh49;
    for (int i = 0; i < 120; ++i) zh120 += "\xD0\xB6";
    for (int i = 0; i < 49; ++i) zh49 += "\xD0\xB6";
    const std::string cyr =
        render_html_body("{{preheader}}|{{quote}}", kBold + std::string(60, 'a') + " " + zh120 + kBold);
    // 60 letters, a space and 49 Cyrillic letters make 110 characters, although the latter take 98
    // bytes.
    EXPECT_EQ(cyr.substr(0, cyr.find('|')), std::string(60, 'a') + " " + zh49);
}

TEST_F(Template, SignatureTextAndPlainBody) {
    const std::string templ =
        "<html><body>{{content}}<!--signature--><p class=\"sig\"><b>Ivan Petrov</b><br/>\n"
        "  tel.&nbsp;+359 2 123 </p><p>not this</p></body></html>";
    // The block runs from the marker to the first closing paragraph tag. A break tag followed by a
    // newline and indentation gives one line break, and the entity becomes a plain space.
    EXPECT_EQ(template_signature_text(templ), "Ivan Petrov\ntel. +359 2 123");
    // With no closing paragraph tag the block runs to the end of the template, and a newline in
    // the source also separates lines.
    EXPECT_EQ(template_signature_text("x<!--signature--><i>Name</i>\n  line2 <br>x"), "Name\nline2\nx");
    EXPECT_EQ(template_signature_text("<p>no marker</p>"), "");
    // An unterminated tag swallows the rest of the block.
    EXPECT_EQ(template_signature_text("<!--signature-->Name<span </p>"), "Name");

    EXPECT_EQ(plain_text_body(kBold + "Hi" + kBold + "\n> q"), "Hi\n> q");  // empty slot: markers removed only
    set_html_template(templ);
    EXPECT_EQ(html_template(), templ);
    // The signature goes between the writer's own text and the quoted part, so it stays with the
    // reply.
    EXPECT_EQ(plain_text_body("Hello\n\nOn Mon, X wrote:\n> q"),
              "Hello\n\nIvan Petrov\ntel. +359 2 123\n\nOn Mon, X wrote:\n> q");
    EXPECT_EQ(plain_text_body(kBold + "Hello" + kBold + "  \n"), "Hello\n\nIvan Petrov\ntel. +359 2 123");
}

TEST_F(Template, SplitQuotedPartTable) {
    struct Case {
        std::string body, own, quoted;
    } cases[] = {
        {"no quote  \n\n", "no quote", ""},
        {"", "", ""},
        {"> at once", "", "> at once"},
        {"own\n  > indented", "own", "  > indented"},
        {"own\n" + kBold + ">styled", "own", kBold + ">styled"},
        {"own\n\nIvan wrote: " + kBold + "\n> q\n> r", "own", "Ivan wrote: " + kBold + "\n> q\n> r"},
        {"own\n\n---------- Forwarded message ----------\nFrom: x\n", "own",
         "---------- Forwarded message ----------\nFrom: x"},
        {"own\r\nsecond\r\n> q", "own\nsecond", "> q"},
    };
    for (const auto &c : cases) {
        // The quote begins at the first line whose first visible character, after blanks and style
        // markers, is the quote sign, or at a forwarding line. An attribution directly above moves
        // along with it. Both halves lose trailing blanks, but the quote keeps its indentation.
        const auto [own, quoted] = split_quoted_part(c.body);
        EXPECT_EQ(own, c.own) << c.body;
        EXPECT_EQ(quoted, c.quoted) << c.body;
    }
}

TEST_F(Template, BodyLinesToHtml) {
    // Here an indented quote sign is ordinary text, whereas split_quoted_part takes it as a quote.
    // Bold that spans two lines is closed at the line end and opened again, so each line is
    // complete HTML.
    EXPECT_EQ(body_text_to_html("  > not a quote\n" + kBold + "bold\nstill" + kBold + "\n>q"),
              "  &gt; not a quote<br>\n<b>bold</b><br>\n<b>still</b><br>\n" + kGrey + "&gt;q</div>");
    EXPECT_EQ(body_text_to_html(""), "");
}

TEST_F(Template, CompanyTemplateFillsEveryPlaceholder) {
    for (const char *p : {"{{preheader}}", "{{content}}", "<!--signature-->", "{{quote}}"})
        EXPECT_NE(kCompanyTemplate.find(p), std::string_view::npos) << p;
    // The header band's colour, by which the compose window picks its editor.
    EXPECT_NE(kCompanyTemplate.find("#13131e"), std::string_view::npos);
    const std::string html = render_html_body(kCompanyTemplate, kReply);
    for (const char *p : {"{{preheader}}", "{{content}}", "{{quote}}"}) EXPECT_EQ(html.find(p), std::string::npos) << p;
    EXPECT_NE(html.find("Thanks!<br>"), std::string::npos);
    // The template has a quote placeholder, so quoted lines get this border and lose their marker
    // instead of staying in the content.
    EXPECT_NE(html.find(kBorder + "first line&nbsp;</div>"), std::string::npos);
    EXPECT_EQ(template_signature_text(kCompanyTemplate), "Rivorovorori\nCorvid Mail\ntel. +359 2 000 0000");
}

}  // namespace
}  // namespace corvid
