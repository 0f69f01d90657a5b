// Text and file-name utilities, each as a table of inputs and expected outputs.
#include "mime/text_utils.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace corvid {
namespace {

TEST(SafeFileName, Table) {
    const std::string long_name(200, 'n');
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Re: Why? <now>", "Re_ Why_ _now_"},
        {"a/b\\c|d\"e*f", "a_b_c_d_e_f"},
        {"word...", "word"},
        {"word ...", "word "},  // trimmed first, then the dots go
        {"", "file"},
        {"   ", "file"},
        {"...", "file"},
        {"tab\there\nline", "tab_here_line"},
        {"\xC2\x85x\xC2\x9F", "_x_"},  // U+0085 and U+009F are controls
        {"\xD0\xB4\xD0\xBE\xD0\xBA.pdf", "\xD0\xB4\xD0\xBE\xD0\xBA.pdf"},
        {long_name, long_name.substr(0, 150)},
        // Bidirectional controls go; the name shows as stored, extension last.
        {"report.pdf\u202Egpj.exe", "report.pdfgpj.exe"},
        {"\u202Ax\u202B\u202C\u202Dy\u2066\u2067\u2068z\u2069\u200E\u200F\u061C.txt", "xyz.txt"},
        {"\u2069\u202E", "file"},
        {"a\u202Fb\u2065c\u200Dd", "a\u202Fb\u2065c\u200Dd"},  // neighbours that are no such control stay
    };
    for (const auto &c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
    EXPECT_EQ(utf8_length(safe_file_name(std::string(200 * 2, '\xD0') )), 150u);  // invalid bytes count as one each
}

TEST(DecodeHtmlEntities, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"&LT;", "&LT;"},
        {"&#65;&#x41;&#X41;&#+65;&#x+41;", "AAAAA"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#;", "&#;"},
        {"&#-65;", "&#-65;"},
        {"&#6a;", "&#6a;"},
        {"&abcdefghijk;", "&abcdefghijk;"},
        {"&hellip;&mdash;&bdquo;x&ldquo;", "\xE2\x80\xA6\xE2\x80\x94\xE2\x80\x9Ex\xE2\x80\x9C"},
        {"Tom & Jerry", "Tom & Jerry"},
        {"&amp;amp;", "&amp;"},
        {"&amp;lt;", "&lt;"},
        {"a&nbsp;b", "a b"},
        {"&&lt;", "&<"},  // a later "&" in the same stretch still starts a reference
        {"&copy;&euro;&laquo;&raquo;&ndash;&quot;&apos;&gt;", "\xC2\xA9\xE2\x82\xAC\xC2\xAB\xC2\xBB\xE2\x80\x93\"'>"},
        {"x&", "x&"},
        {"&#1234567890;", "&#1234567890;"},
    };
    for (const auto &c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

TEST(BaseDomain, Table) {
    EXPECT_EQ(base_domain("localhost"), "localhost");
    EXPECT_EQ(base_domain("mail.shop.tld"), "shop.tld");
    EXPECT_EQ(base_domain("a.b.c.d"), "c.d");
    EXPECT_EQ(base_domain("mail.example.com."), "com.");
    EXPECT_EQ(base_domain("Mail.Example.COM"), "Example.COM");
    EXPECT_EQ(base_domain(""), "");
    EXPECT_EQ(base_domain(".x"), ".x");
}

}  // namespace
}  // namespace corvid
