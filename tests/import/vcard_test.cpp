/*
 * Pins down how card text becomes VCard values and how one contact becomes card text. The table
 * compares whole parse results, so a missing, extra or reordered card fails as well as a wrong
 * field. The formatting test checks exact output first, then feeds cards back to the parser to
 * show that escaping and folding can be undone.
 */
#include "import/vcard.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(VCardParse, Table) {
    // Each expected card lists addresses, name, phone, company and note in that order. In the row
    // with two of each, the empty TEL is passed over and the first filled one, +359 1, is kept,
    // while the later ORG replaces Old and its parts are joined by a blank.
    struct Case {
        const char *what;
        std::string text;
        std::vector<VCard> cards;
    } cases[] = {
        {"lower-case names and a group prefix",
         "begin:vcard\nversion:3.0\nfn:Ivan Petrov\nitem1.EMAIL;TYPE=INTERNET;type=pref:ivan@x.bg \nend:vcard\n",
         {{{"ivan@x.bg"}, "Ivan Petrov", "", "", ""}}},
        {"N without FN",
         "BEGIN:VCARD\r\nN:Petrov;Ivan;;;\r\nEMAIL:a@b.bg\r\nEND:VCARD\r\n",
         {{{"a@b.bg"}, "Ivan Petrov", "", "", ""}}},
        {"FN wins before or after N; N with only a family name",
         "BEGIN:VCARD\nN:X;Y\nFN:Real\nEND:VCARD\nBEGIN:VCARD\nFN: Real \nN:X;Y\nEND:VCARD\n"
         "BEGIN:VCARD\nN:Family\nEND:VCARD\n",
         {{{}, "Real", "", "", ""}, {{}, "Real", "", "", ""}, {{}, "Family", "", "", ""}}},
        {"escaped semicolons stay inside N and ORG components",
         "BEGIN:VCARD\nN:O\\;Brien;Pat\nORG:A\\;B;Unit\nEND:VCARD\n",
         {{{}, "Pat O;Brien", "", "A;B Unit", ""}}},
        {"two TEL, two ORG, two EMAIL",
         "BEGIN:VCARD\nTEL:\nTEL;TYPE=work:+359 1\nTEL:+359 2\nORG:Old\nORG:Acme;Sales\n"
         "EMAIL:a@b.bg\nEMAIL:c@d.bg\nEND:VCARD\n",
         {{{"a@b.bg", "c@d.bg"}, "", "+359 1", "Acme Sales", ""}}},
        {"escapes in NOTE; a doubled backslash is one backslash",
         "BEGIN:VCARD\nNOTE:line1\\nline2\\, more\\\\n \\q\nEND:VCARD\n",
         {{{}, "", "", "", "line1\nline2, more\\n \\q"}}},
        {"quoted-printable UTF-8, a short escape and a soft break",
         "BEGIN:VCARD\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=98=d0=b2=D0=B0=D0=BD =4\n"
         "NOTE;quoted-printable:abc=\ndef\nEND:VCARD\n",
         {{{}, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD =4", "", "", "abc="}}},
        {"a folded line",
         "BEGIN:VCARD\nEMAIL:ivan.pet\n rov@x.bg\nFN:A\n\tB\nEND:VCARD\n",
         {{{"ivan.petrov@x.bg"}, "AB", "", "", ""}}},
        {"a card without END and text after the last END",
         "BEGIN:VCARD\nEMAIL:a@b.bg\nEND:VCARD\nBEGIN:VCARD\nEMAIL:lost@b.bg\n",
         {{{"a@b.bg"}, "", "", "", ""}}},
        {"an END ends its card: lines after it start an empty one, even without BEGIN",
         "BEGIN:VCARD\nFN:First\nNOTE:kept once\nEMAIL:a@b.bg\nEND:VCARD\nEMAIL:c@d.bg\nEND:VCARD\nEND:VCARD\n",
         {{{"a@b.bg"}, "First", "", "", "kept once"}, {{"c@d.bg"}, "", "", "", ""}, {}}},
        {"invalid UTF-8 and lines without a colon",
         "BEGIN:VCARD\nnonsense\nFN:a\xFF" "b\nEND:VCARD",
         {{{}, "a\xEF\xBF\xBD" "b", "", "", ""}}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_vcards(c.text), c.cards) << c.what;
}

TEST(VCardFormat, EscapesAndFolds) {
    // An empty name falls back to the address because FN is still written, while an empty phone or
    // company leaves its TEL or ORG line out.
    EXPECT_EQ(format_vcard("", "a@b.bg", "", ""),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:a@b.bg\r\nEMAIL;TYPE=INTERNET:a@b.bg\r\nEND:VCARD\r\n");
    // A name cannot add a property of its own.
    const std::string evil = format_vcard("Petrov, Ivan;\r\nEMAIL:evil@x.bg\\", "i@x.bg", "+1", "Acme; Sales");
    // The line break in the name is written as a backslash and an n, so the EMAIL: after it stays
    // inside FN. Read back, the CR LF pair is a single LF.
    EXPECT_EQ(evil,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Petrov\\, Ivan\\;\\nEMAIL:evil@x.bg\\\\\r\n"
              "EMAIL;TYPE=INTERNET:i@x.bg\r\nTEL:+1\r\nORG:Acme\\; Sales\r\nEND:VCARD\r\n");
    const auto back = parse_vcards(evil);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].emails, std::vector<std::string>{"i@x.bg"});
    EXPECT_EQ(back[0].name, "Petrov, Ivan;\nEMAIL:evil@x.bg\\");

    // Long lines fold at 75 bytes without splitting a character.
    std::string name;
    // Sixty two-byte characters are 120 bytes, more than one line may hold.
    for (int i = 0; i < 60; ++i) name += "\xD0\xB6";
    const std::string card = format_vcard(name, "z@x.bg", "", "");
    size_t start = 0;
    // Walks the card by its CR LF pairs: end - start leaves the pair out of the length, and end +
    // 2 steps over it.
    for (size_t end; (end = card.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 75u);
        EXPECT_NE(static_cast<unsigned char>(card[start]) & 0xC0, 0x80u);
    }
    EXPECT_EQ(parse_vcards(card).at(0).name, name);
    // Bytes that are not UTF-8 still fold (and the writer ends).
    const std::string raw = format_vcard(std::string(200, '\x80'), "z@x.bg", "", "");
    // Each 0x80 is a UTF-8 continuation byte, so a fold that backs up to a character's first byte
    // finds none among the 200.
    start = 0;
    for (size_t end; (end = raw.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 75u);
}

}  // namespace
}  // namespace corvid
