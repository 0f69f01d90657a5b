// Response data as values: atoms with bracketed parts, numbers, quoted and
// literal strings, NIL, nested lists, and the malformed forms that fail.
#include <gtest/gtest.h>

#include "imap/values.h"

namespace corvid {
namespace {

// A value written back in one unambiguous form: strings in quotes, numbers
// with "#", lists in parentheses.
std::string show(const ImapValue &v) {
    switch (v.kind) {
    case ImapValue::Kind::Atom: return v.text;
    case ImapValue::Kind::Number: return "#" + std::to_string(v.number);
    case ImapValue::Kind::String: return "\"" + v.text + "\"";
    case ImapValue::Kind::Nil: return "NIL";
    case ImapValue::Kind::List: {
        std::string s = "(";
        for (const ImapValue &item : v.items) s += (s.size() > 1 ? " " : "") + show(item);
        return s + ")";
    }
    }
    return "?";
}

std::string show(const std::vector<ImapValue> &values) {
    std::string s;
    for (const ImapValue &v : values) s += (s.empty() ? "" : " ") + show(v);
    return s;
}

TEST(ImapValues, ParsesResponseData) {
    struct Case {
        std::string response;
        const char *values;
    } cases[] = {
        {"* 12 EXISTS\r\n", "#12 EXISTS"},
        {"* CAPABILITY IMAP4rev1 MOVE\r\n", "CAPABILITY IMAP4rev1 MOVE"},
        {"* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n", "LIST (\\HasNoChildren \\Sent) \"/\" Sent"},
        {"* LIST () NIL {7}\r\nQ&A \"x\"\r\n", "LIST () NIL \"Q&A \"x\"\""},
        {"* LIST () \".\" \"a \\\"b\\\" \\\\c\"\r\n", "LIST () \".\" \"a \"b\" \\c\""},
        // A literal's bytes are taken whole, line ends and parentheses included.
        {"* 1 FETCH (UID 5 BODY[] {9}\r\nab\r\n(c)\r\n FLAGS (\\Seen))\r\n",
         "#1 FETCH (UID #5 BODY[] \"ab\r\n(c)\r\n\" FLAGS (\\Seen))"},
        {"* 2 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> {0}\r\n)\r\n", "#2 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> \"\")"},
        {"* 3 FETCH (ENVELOPE (nil \"s\" ((NIL NIL \"a\" \"b.c\"))))\r\n",
         "#3 FETCH (ENVELOPE (NIL \"s\" ((NIL NIL \"a\" \"b.c\"))))"},
        {"* OK [UIDVALIDITY 1700000000] UIDs valid\r\n", "OK [UIDVALIDITY 1700000000] UIDs valid"},
        {"* 4 FETCH (MODSEQ (18446744073709551615) X {2+}\r\nhi)\r\n", "#4 FETCH (MODSEQ (#18446744073709551615) X \"hi\")"},
        {"* 5 FETCH (MODSEQ (18446744073709551616))\r\n", "#5 FETCH (MODSEQ (18446744073709551616))"},
        {"* SEARCH\r\n", "SEARCH"},
        {"* SEARCH 1 2\n", "SEARCH #1 #2"},
    };
    for (const auto &c : cases) {
        auto values = parse_imap_values(c.response);
        ASSERT_TRUE(values.ok()) << c.response << ": " << values.error();
        EXPECT_EQ(show(*values), c.values) << c.response;
    }
    // Bytes that are not text pass through as they are.
    auto eight_bit = parse_imap_values(std::string("* X \"\xC3\xBC\" {1}\r\n\0\r\n", 17));
    ASSERT_TRUE(eight_bit.ok()) << eight_bit.error();
    ASSERT_EQ(eight_bit->size(), 3u);
    EXPECT_EQ((*eight_bit)[1].text, "\xC3\xBC");
    EXPECT_EQ((*eight_bit)[2].text, std::string(1, '\0'));
    EXPECT_TRUE((*eight_bit)[0].is_atom("X"));
}

TEST(ImapValues, RefusesMalformedData) {
    const std::string deep = "* X " + std::string(kMaxImapNesting + 1, '(') + std::string(kMaxImapNesting + 1, ')') + "\r\n";
    const std::string deepest_allowed =
        "* X " + std::string(kMaxImapNesting, '(') + std::string(kMaxImapNesting, ')') + "\r\n";
    const char *cases[] = {
        "* 1 FETCH (UID 5\r\n",           // unclosed list
        "* 1 FETCH UID 5)\r\n",           // stray ")"
        "* LIST () \"/\" \"Sent\r\n",     // unclosed quoted string
        "* 1 FETCH (BODY[] {10}\r\nabc)\r\n",  // literal longer than the bytes
        "* 1 FETCH (BODY[] {99999999999999999999}\r\n)\r\n",
        "* 1 FETCH (BODY[] {3} abc)\r\n",  // a literal's count must end the line
        "* 1 FETCH (BODY[HEADER\r\n",    // unclosed bracket
        "* X {}\r\n",
    };
    for (const char *c : cases) {
        auto values = parse_imap_values(c);
        ASSERT_FALSE(values.ok()) << c;
        EXPECT_EQ(values.error(), "malformed response");
        EXPECT_EQ(values.kind(), ErrorKind::protocol);
    }
    EXPECT_FALSE(parse_imap_values(deep).ok());
    EXPECT_TRUE(parse_imap_values(deepest_allowed).ok());
}

}  // namespace
}  // namespace corvid
