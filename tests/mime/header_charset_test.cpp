// Raw 8-bit header text (no encoded words), as many real mailers still write
// it: read in the charset the message declares when that reads it cleanly,
// else each bad byte becomes U+FFFD; never in a guessed charset.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "mime/header_summary.h"
#include "mime/message_view.h"

namespace corvid {
namespace {

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

std::string plain_body(const std::string &charset) {
    return "Content-Type: text/plain; charset=" + charset + "\r\n\r\nbody\r\n";
}

// A message whose top level names no charset; its first text part does.
std::string alternative_body(const std::string &charset) {
    return "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain; charset=" + charset + "\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>body</p>\r\n--b--\r\n";
}

TEST(HeaderCharset, SubjectsFromRealMailers) {
    const struct {
        const char *what;
        std::string subject_bytes, rest, subject;
    } cases[] = {
        {"Latin-1 pound sign", "\xA3" "80m takeover", plain_body("iso-8859-1"), "£80m takeover"},
        {"Latin-1, charset in capitals and quoted", "Caf\xE9 cr\xE8me", plain_body("\"ISO-8859-1\""), "Café crème"},
        {"EUC-KR", "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4", plain_body("euc-kr"), "안녕하세요"},
        {"GB2312", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7", plain_body("gb2312"), "你好世界"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", plain_body("koi8-r"), "Привет"},
        {"windows-1251 declared", "\xCF\xEE\xF0\xFA\xF7\xEA\xE0 \xB9 7", plain_body("windows-1251"), "Поръчка № 7"},
        {"the first text part's charset", "\xBE\xC8\xB3\xE7", alternative_body("euc-kr"), "안녕"},
        {"encoded words beside raw text", "\xCF\xEE\xF0 =?utf-8?q?=D0=BC=D0=B8=D1=80?=",
         plain_body("windows-1251"), "Пор мир"},
        {"valid UTF-8 in a Latin-1 message stays UTF-8", "Café", plain_body("iso-8859-1"), "Café"},
        // Nothing that reads the bytes cleanly: no guess.
        {"none declared", "\xA3" "80m", "\r\nbody\r\n", kBad + "80m"},
        {"none declared, Cyrillic bytes", "\xCF\xEE", "\r\nbody\r\n", kBad + kBad},
        {"declared UTF-8", "\xA3" "80m", plain_body("utf-8"), kBad + "80m"},
        {"declared US-ASCII", "\xA3" "80m", plain_body("us-ascii"), kBad + "80m"},
        {"an unknown charset", "\xA3" "80m", plain_body("x-no-such-charset"), kBad + "80m"},
        {"bytes the declared charset cannot read", "ab\xFF\xFF", plain_body("euc-kr"), "ab" + kBad + kBad},
        {"a charset that is no superset of ASCII", "\xA3" "80m", plain_body("utf-16"), kBad + "80m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string raw = "From: a@example.org\r\nSubject: " + c.subject_bytes + "\r\n" + c.rest;
        EXPECT_EQ(summarize_message(raw).subject, c.subject);
        EXPECT_EQ(parse_message_view(raw, 1, 0, 0).subject, c.subject);
        // The IMAP header sync sees the header block alone.
        if (c.rest.starts_with("Content-Type")) {
            EXPECT_EQ(summarize_message(raw.substr(0, raw.find("\r\n\r\n") + 4)).subject, c.subject);
        }
    }
}

// Display names and file names are header text too.
TEST(HeaderCharset, NamesAndFileNamesUseTheDeclaredCharset) {
    const std::string raw =
        "From: \xB1\xE8\xB9\xCE\xBC\xF6 <kim@example.kr>\r\n"
        "To: \"\xC0\xCC, \xBF\xB5\xC8\xF1\" <lee@example.kr>, park@example.kr\r\n"
        "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
        "--m\r\nContent-Type: text/plain; charset=euc-kr\r\n\r\nbody\r\n"
        "--m\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"\xBA\xB8\xB0\xED\xBC\xAD.doc\"\r\n\r\nxyz\r\n--m--\r\n";
    const HeaderSummary s = summarize_message(raw);
    EXPECT_EQ(s.from_name, "김민수");
    EXPECT_EQ(s.from_addr, "kim@example.kr");
    EXPECT_EQ(s.to_list, "이, 영희 <lee@example.kr>, park@example.kr");
    EXPECT_EQ(s.attachment_names, "보고서.doc");
    const MessageView v = parse_message_view(raw, 1, 0, 0);
    EXPECT_EQ(v.from, "김민수 <kim@example.kr>");
    ASSERT_EQ(v.attachments.size(), 1u);
    EXPECT_EQ(v.attachments[0].name, "보고서.doc");

    // The same bytes in a message that names no charset: replaced, not guessed.
    std::string undeclared = raw;
    undeclared.replace(undeclared.find("; charset=euc-kr"), 16, "");
    const HeaderSummary u = summarize_message(undeclared);
    EXPECT_EQ(u.from_name, sanitize_utf8("\xB1\xE8\xB9\xCE\xBC\xF6"));
    EXPECT_EQ(u.attachment_names, sanitize_utf8("\xBA\xB8\xB0\xED\xBC\xAD.doc"));
}

// Converters are kept open between messages: a text cut off inside a shifted
// sequence must not leave the next text of that charset read in that shift.
TEST(BodyCharset, EachTextStartsInTheCharsetsInitialState) {
    const auto body_of = [](const std::string &bytes) {
        const std::string raw = "From: a@example.jp\r\nSubject: s\r\n"
                                "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n" + bytes;
        return parse_message_view(raw, 1, 0, 0).text;
    };
    // "こん" in JIS X 0208 after ESC $ B, then half of a third character.
    const std::string cut = body_of("\x1b$B$3$s$");
    EXPECT_EQ(cut.substr(0, 6), "こん");
    EXPECT_EQ(body_of("abc"), "abc");
    EXPECT_EQ(body_of("\x1b$B$3$s\x1b(B ok"), "こん ok");
    EXPECT_EQ(body_of("abc"), "abc");
}

}  // namespace
}  // namespace corvid
