// Non-ASCII headers written as several encoded words (padded base64 words,
// characters split between words, Q encoding, mixed charsets, malformed
// words): the stored Subject, display names and attachment names.
#include "mime/encoded_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mime/header_summary.h"

namespace corvid {
namespace {

enum class Kind { Subject, To, Filename, FilenameStar, TypeName };

struct HeaderCase {
    Kind kind;
    std::string raw;      // the header value as written
    std::string decoded;  // the stored text
};

std::string message_with(Kind kind, const std::string &value) {
    std::string head;
    switch (kind) {
    case Kind::Subject: head = "Subject: " + value + "\r\n"; break;
    case Kind::To: head = "To: " + value + "\r\n"; break;
    case Kind::TypeName: head = "Content-Type: application/octet-stream; name=" + value + "\r\n"; break;
    case Kind::Filename:
    case Kind::FilenameStar:
        head = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename" +
               std::string(kind == Kind::FilenameStar ? "*=" : "=") + value + "\r\n";
        break;
    }
    return head + "\r\ndata\r\n";
}

std::string stored_text(Kind kind, const HeaderSummary &s) {
    switch (kind) {
    case Kind::Subject: return s.subject;
    case Kind::To: return s.to_list;
    default: return s.attachment_names;
    }
}

// The expected texts are what Python's email package (policy default) gives
// for the same headers, printed by tests/scripts/decode_headers.py. Python's
// structured address parser keeps the blank between two encoded words of a
// display name ("Иван П етров"), so the script decodes names as the same
// package's unstructured text.
TEST(EncodedWords, HeadersDecodeAsPythonsEmailPackage) {
    const HeaderCase cases[] = {
        // A long subject in padded words, each ending on a character ...
        {Kind::Subject,
         "=?utf-8?b?0JPQvtC00LjRiNC90LA=?=\r\n =?utf-8?b?INGB0YDQtdGJ0LAg0L3QsCDQtdA=?=\r\n "
         "=?utf-8?b?utC40L/QsCDQv9C+INC/0L7QtNC00Q==?=\r\n =?utf-8?b?gNGK0LbQutCwINCyINCh0A==?=\r\n "
         "=?utf-8?b?vtGE0LjRjyDQv9GA0LXQtyDQvtC60YLQvtC80A==?=\r\n =?utf-8?b?stGA0Lg=?=",
         "Годишна среща на екипа по поддръжка в София през октомври"},
        // ... and with every other word splitting a character in two.
        {Kind::Subject,
         "=?utf-8?b?0JPQvtC00LjRiNC90A==?=\r\n =?utf-8?b?sCDRgdGA0LXRidCwINC90LAg0LXQ?=\r\n "
         "=?utf-8?b?utC40L/QsCDQv9C+INC/0L7QtNC00YA=?=\r\n =?utf-8?b?0YrQttC60LAg0LIg0KHQ?=\r\n "
         "=?utf-8?b?vtGE0LjRjyDQv9GA0LXQtyDQvtC60YLQvtC80LI=?=\r\n =?utf-8?b?0YDQuA==?=",
         "Годишна среща на екипа по поддръжка в София през октомври"},
        {Kind::Subject,
         "=?UTF-8?Q?=D0=9D=D0=BE=D0=B2=D0=B8=D0=BD=D0=B8_?= "
         "=?UTF-8?Q?=D0=B7=D0=B0_=d0=b4=d0=b5=d0=bd=d1=8f?=",
         "Новини за деня"},
        {Kind::Subject, "=?utf-8?q?100=25_=3D_=5Fdone=3F?=", "100% = _done?"},
        {Kind::Subject, "=?koi8-r?b?8NLJ18XU?= =?windows-1251?q?=EC=E8=F0?= =?iso-8859-1?q?caf=E9?=",
         "Приветмирcafé"},
        {Kind::Subject, "=?windows-1251?b?z+7w+g==?=\r\n\t=?windows-1251?b?9+rg?= =?windows-1251?q?_=B9_7?=",
         "Поръчка № 7"},
        {Kind::Subject, "Re: =?utf-8?b?0J/RgNC40LLQtdGC?= and  =?utf-8?q?=D0=BC=D0=B8=D1=80?= today",
         "Re: Привет and  мир today"},
        {Kind::Subject, "[list] =?utf-8?b?0J/RgA==?==?utf-8?b?0LjQstC10YI=?=, again", "[list] Привет, again"},
        {Kind::Subject, "=?utf-8?q?ok?= =?utf-8?x?bad?= =?utf-8?q?unterminated end",
         "ok =?utf-8?x?bad?= =?utf-8?q?unterminated end"},
        {Kind::Subject, "=?x-unknown?q?caf=C3=A9?= =?utf-8?q?caf=E9?= 50=?", "cafécaf\xEF\xBF\xBD 50=?"},
        {Kind::To, "=?utf-8?b?0JjQstCw0L0g0J8=?=\r\n =?utf-8?b?0LXRgtGA0L7Qsg==?= <ivan@example.org>",
         "Иван Петров <ivan@example.org>"},
        {Kind::To,
         "=?utf-8?b?0J/QtdE=?=\r\n =?utf-8?b?gtGK0YA=?= <petar@example.org>, "
         "=?utf-8?q?Doe=2C_John?= <john@example.org>, plain@example.org",
         "Петър <petar@example.org>, Doe, John <john@example.org>, plain@example.org"},
        {Kind::To,
         "\"=?utf-8?b?0JzQsNGA0LjRjw==?= =?utf-8?b?INCY0LLQsNC90L7QstCw?=\" <maria@example.org>, "
         "=?utf-8?q?Ann?= Lee <ann@example.org>",
         "Мария Иванова <maria@example.org>, Ann Lee <ann@example.org>"},
        {Kind::Filename, "\"=?utf-8?b?0J/RgA==?=\r\n =?utf-8?b?0LjQstC10YI=?=\"", "Привет"},
        {Kind::Filename, "\"=?utf-8?b?0L7RgtGH0A==?=\r\n =?utf-8?b?tdGCINC30LAgMjAyNS5wZGY=?=\"",
         "отчет за 2025.pdf"},
        {Kind::TypeName, "\"=?utf-8?b?0J/RgA==?= =?utf-8?b?0LjQstC10YI=?=.txt\"", "Привет.txt"},
        {Kind::FilenameStar, "utf-8''%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82.txt", "Привет.txt"},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(stored_text(c.kind, summarize_message(message_with(c.kind, c.raw))), c.decoded);
    }
}

// Encoded words in the other places of an address list the address parser
// reads names from, and placeholder-like text of the sender's own.
TEST(EncodedWords, AddressListsKeepEveryOtherPartAsWritten) {
    const std::string privet = "=?utf-8?b?0J/RgA==?= =?utf-8?b?0LjQstC10YI=?=";
    const struct {
        std::string raw, to_list;
    } cases[] = {
        {"a@example.org (" + privet + ")", "Привет <a@example.org>"},                         // a comment as the name
        {"team: " + privet + " <a@example.org>, b@example.org;", "Привет <a@example.org>, b@example.org"},
        {"ewq0z ewqq1z " + privet + " <a@example.org>", "ewq0z ewqq1z Привет <a@example.org>"},  // like a placeholder
        {privet + " <=?utf-8?q?x?=@example.org>", "Привет <=?utf-8?q?x?=@example.org>"},    // an address stays as written
        {"=?utf-8?q?x?=@example.org", "=?utf-8?q?x?=@example.org"},
        {"\"Doe, John\" <j@example.org>, " + privet + "\r\n <p@example.org>",
         "Doe, John <j@example.org>, Привет <p@example.org>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(summarize_message("To: " + c.raw + "\r\n\r\nx\r\n").to_list, c.to_list);
    }
}

// What the decoder does where the rules leave a choice: words that no encoder
// writes keep their raw text; 8-bit text around the words is read in the
// charset the message declares, and without one its bad bytes are replaced.
TEST(EncodedWords, MalformedWordsAndUnlabelledText) {
    const struct {
        std::string raw, decoded;
        std::string declared = "";
    } cases[] = {
        {"=?utf-8?b?0J/Rg?= x", "=?utf-8?b?0J/Rg?= x"},  // a lone base64 digit left over
        {"=??q?x?= =?*bg?q?x?=", "=??q?x?= =?*bg?q?x?="},  // no charset
        {"=?utf-8?bq?x?= =?utf 8?q?x?=", "=?utf-8?bq?x?= =?utf 8?q?x?="},
        {"=?utf-8*bg?q?=D0=BC=D0=B8?= =?UTF-8?Q?=D1=80?=", "мир"},  // a language suffix; charset case
        {"=?utf-8?q?a_b?= =?utf-8?q?c?=\t=?utf-8?q?_d_?=  e", "a bc d   e"},
        {"\xCF\xEE\xF0 =?utf-8?q?=D0=BC=D0=B8=D1=80?= \xEA\xE0", "Пор мир ка", "windows-1251"},  // outside the words
        {"\xCF\xEE\xF0 =?utf-8?q?=D0=BC=D0=B8=D1=80?= \xEA\xE0", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD мир \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"  \r\n\t padded  \t", "padded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(decode_header_text(c.raw, c.declared), c.decoded);
    }
}

TEST(EncodedWords, RawParameterFindsTheFirstOfItsName) {
    const struct {
        std::string value;
        std::optional<std::string> filename;
    } cases[] = {
        {"attachment; FileName=\"=?utf-8?q?a?=\"; filename=second", "=?utf-8?q?a?="},
        {"attachment; size=3;\r\n filename = \"a \\\"b\\\"; c\" ; x=y", "a \"b\"; c"},
        {"attachment; filename=  =?utf-8?q?a?= =?utf-8?q?b?=  ", "=?utf-8?q?a?= =?utf-8?q?b?="},
        {"attachment; name=\"x;filename=y\"; filename=z", "z"},
        {"attachment; filename*=utf-8''a.txt; filename=\"=?utf-8?q?b?=\"", std::nullopt},
        {"attachment; filename*0*=utf-8''a; filename*1=b", std::nullopt},
        {"attachment; filenames=a; name=b", std::nullopt},
        {"attachment", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(raw_parameter(c.value, "filename"), c.filename);
    }
}

}  // namespace
}  // namespace corvid
