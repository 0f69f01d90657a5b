// Parsing and formatting mailboxes and address lists, including encoded display names.
#include "outgoing/address.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

namespace corvid {
namespace {

// Covers turning typed text into mailboxes and back, mostly by round trips. Single mailboxes are
// parsed with exact error texts; lists are split into those that parse and those reported as
// invalid. Two writers are tested: one makes readable text for an address field, which the list
// parser must read back, the other makes header text, which GMime must read back. The reply-all
// test checks which addresses are kept, and the last test checks the length and splitting of
// encoded words.
TEST(Address, MailboxTable) {
    struct Case {
        std::string in;
        std::string name, address;  // expected when `error` is empty
        std::string error;
    } cases[] = {
        {"a@b.bg", "", "a@b.bg", ""},
        {"  <a@b.bg>  ", "", "a@b.bg", ""},
        {"Ivan Petrov <ivan@x.bg>", "Ivan Petrov", "ivan@x.bg", ""},
        {"\"Petrov, Ivan\" <ivan@x.bg>", "Petrov, Ivan", "ivan@x.bg", ""},
        {"\"a \\\"q\\\" <b>\" <x@y.bg>", "a \"q\" <b>", "x@y.bg", ""},
        {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD <ivan@x.bg>", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "ivan@x.bg", ""},
        {"\"a@b\"@x.bg", "", "\"a@b\"@x.bg", ""},
        {"a@[10.0.0.1]", "", "a@[10.0.0.1]", ""},
        {"", "", "", "Missing domain or user"},
        {"plain", "", "", "Missing domain or user"},
        {"x@", "", "", "Missing domain or user"},
        {"@x.bg", "", "", "Missing domain or user"},
        {"<a@b.bg", "", "", "Unbalanced angle bracket"},
        {"a@b.bg>", "", "", "Unbalanced angle bracket"},
        {"Name <a@b.bg", "", "", "Unbalanced angle bracket"},
        {"Na>me <a@b.bg>", "", "", "Unbalanced angle bracket"},
        {"a..b@x.bg", "", "", "Invalid email user"},
        {".a@x.bg", "", "", "Invalid email user"},
        {"a b@x.bg", "", "", "Invalid email user"},
        {"a@-x.bg", "", "", "Invalid email domain"},
        {"a@x..bg", "", "", "Invalid email domain"},
        {"a@x_y.bg", "", "", "Invalid email domain"},
        {"Evil\r\nBcc: x@y.bg <a@b.bg>", "", "", "Invalid input"},
        {"\"Evil\nX: 1\" <a@b.bg>", "", "", "Invalid input"},
        {"\"unterminated <a@b.bg>", "", "", "Invalid input"},
        {"a\xFF@b.bg", "", "", "Invalid input"},
    };
    for (const auto &c : cases) {
        auto m = parse_mailbox(c.in);
        if (c.error.empty()) {
            ASSERT_TRUE(m.ok()) << c.in << ": " << m.error();
            EXPECT_EQ(m->name, c.name) << c.in;
            EXPECT_EQ(m->address, c.address) << c.in;
        } else {
            EXPECT_FALSE(m.ok()) << c.in;
            // The exact text matters, since it tells which check refused the input. A line break
            // gives "Invalid input" for the whole mailbox, even inside a quoted name, instead of
            // being dropped.
            EXPECT_EQ(m.error(), c.error) << c.in;
        }
    }
    EXPECT_EQ(parse_address("<me@x.bg>").value_or(""), "me@x.bg");
    // Unlike parse_mailbox, this takes an address alone, with or without brackets around it; a
    // name in front is refused with the bracket error.
    EXPECT_EQ(parse_address("Me <me@x.bg>").error(), "Unbalanced angle bracket");
}

TEST(Address, ListsSplitOutsideQuotesOnly) {
    const std::string text = "\"Last, First\" <a@b.bg>; x@y.bg, bad,, \"Semi; Colon\" <s@c.bg>,";
    const auto list = parse_mailbox_list(text);
    // Splitting at commas and semicolons outside quotes gives six pieces: three mailboxes, "bad",
    // and two empty ones from the double and the final comma. The list silently leaves out "bad",
    // so a caller learns of it only from invalid_addresses; empty pieces count as neither.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Mailbox{"Last, First", "a@b.bg"}));
    EXPECT_EQ(list[1], (Mailbox{"", "x@y.bg"}));
    EXPECT_EQ(list[2], (Mailbox{"Semi; Colon", "s@c.bg"}));
    EXPECT_EQ(invalid_addresses(text), std::vector<std::string>{"bad"});
    EXPECT_TRUE(invalid_addresses("  ;, ").empty());
    EXPECT_TRUE(parse_mailbox_list("").empty());
}

TEST(Address, EscapedQuotesInsideAQuotedNameDoNotEndIt) {
    // If an escaped quote ended the quoted part, the comma after Annie would split the first
    // mailbox in two. The doubled backslash in the second name stands for one.
    const std::string text = R"("Ana \"Annie, A.\" D." <ana@x.bg>, "back\\slash, x" <b@x.bg>, c@x.bg)";
    EXPECT_EQ(parse_mailbox_list(text), (std::vector<Mailbox>{{"Ana \"Annie, A.\" D.", "ana@x.bg"},
                                                              {"back\\slash, x", "b@x.bg"},
                                                              {"", "c@x.bg"}}));
    EXPECT_TRUE(invalid_addresses(text).empty());
}

// Whatever a name holds, the written mailbox reads back as that one mailbox
// and passes the send check.
TEST(Address, WrittenMailboxesReadBackAsTheSameMailbox) {
    const struct {
        // name_back differs from name in two rows only: blanks alone come back as no name, and a
        // line break comes back as spaces.
        std::string name, written, name_back;
    } cases[] = {
        {"", "a@x.bg", ""},
        {"  ", "a@x.bg", ""},
        {"Ivan Petrov", "Ivan Petrov <a@x.bg>", "Ivan Petrov"},
        {"J. R. O'Neil (work)", "J. R. O'Neil (work) <a@x.bg>", "J. R. O'Neil (work)"},
        {"Doe, Jane", "\"Doe, Jane\" <a@x.bg>", "Doe, Jane"},
        {"Semi; Colon", "\"Semi; Colon\" <a@x.bg>", "Semi; Colon"},
        {"Ana \"Annie\" Dimitrova", "\"Ana \\\"Annie\\\" Dimitrova\" <a@x.bg>", "Ana \"Annie\" Dimitrova"},
        {"a \\ b, \"c\"", "\"a \\\\ b, \\\"c\\\"\" <a@x.bg>", "a \\ b, \"c\""},
        {"<boss> x", "\"<boss> x\" <a@x.bg>", "<boss> x"},
        {"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2, \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
         "\"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2, \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\" <a@x.bg>",
         "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2, \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        {"Evil\r\nBcc: x@y.bg", "Evil  Bcc: x@y.bg <a@x.bg>", "Evil  Bcc: x@y.bg"},
    };
    for (const auto &c : cases) {
        // A comma, semicolon, quote or angle bracket puts the name in quotes, with inner quotes
        // and backslashes escaped; dots, apostrophes and parentheses don't. CR and LF become one
        // space each, so the name can't start a new line.
        const std::string written = written_mailbox(c.name, "a@x.bg");
        EXPECT_EQ(written, c.written) << c.name;
        // Neighbours on both sides, with a different separator each, show a name that leaks: a
        // stray separator would add an entry, and an open quote would swallow the last one.
        const std::string field = "first@x.bg, " + written + "; last@x.bg";
        EXPECT_EQ(parse_mailbox_list(field),
                  (std::vector<Mailbox>{{"", "first@x.bg"}, {c.name_back, "a@x.bg"}, {"", "last@x.bg"}}))
            << field;
        EXPECT_TRUE(invalid_addresses(field).empty()) << field;
    }
    // An entry without an address, such as a group, is left out together with its separator.
    EXPECT_EQ(written_mailboxes({{"Doe, Jane", "j@x.bg"}, {"group", ""}, {"", "b@x.bg"}}),
              "\"Doe, Jane\" <j@x.bg>, b@x.bg");
    EXPECT_EQ(written_mailboxes({}), "");
}

TEST(Address, ReplyAllCcTakesEachOtherAddressOnce) {
    const AddressList to = {{"Doe, Jane", "jane@x.bg"}, {"Me", "ME@Corvid.Test"}, {"", "list@z.bg"}};
    const AddressList cc = {{"Roe, Rick", "rick@y.bg"}, {"Jane again", "JANE@x.bg"}, {"", "joann@x.bg"},
                            {"group", ""}, {"Ana \"Annie\" D.", "ana@y.bg"}};
    EXPECT_EQ(reply_all_cc(to, cc, "me@corvid.test", "list@z.bg"),
              R"("Doe, Jane" <jane@x.bg>, "Roe, Rick" <rick@y.bg>, joann@x.bg, "Ana \"Annie\" D." <ana@y.bg>)");
    // No own address (no sending account): nobody is left out for it.
    EXPECT_EQ(reply_all_cc({{"", "me@corvid.test"}}, {}, "", "s@z.bg"), "me@corvid.test");
    EXPECT_EQ(reply_all_cc({}, {}, "me@corvid.test", "s@z.bg"), "");
}

TEST(Address, FormattedMailboxesReadBackUnchanged) {
    g_mime_init();
    // The name that already looks like an encoded word must come back as that same text and not
    // decoded. The long one checks that nothing is folded onto a second line.
    const Mailbox cases[] = {
        {"", "a@b.bg"},
        {"Ivan Petrov", "ivan@x.bg"},
        {"Petrov, Ivan", "ivan@x.bg"},
        {"a \"q\" \\ b", "q@x.bg"},
        {"=?utf-8?B?QQ==?= literal", "l@x.bg"},
        {"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2, \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD "
         "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2 \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE"
         "\xD0\xB2 \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
         "long@x.bg"},
    };
    EXPECT_EQ(format_mailbox(cases[0]), "a@b.bg");
    EXPECT_EQ(format_mailbox(cases[1]), "Ivan Petrov <ivan@x.bg>");
    EXPECT_EQ(format_mailbox(cases[2]), "\"Petrov, Ivan\" <ivan@x.bg>");
    for (const auto &m : cases) {
        const std::string text = format_mailbox(m);
        for (char c : text) EXPECT_FALSE(c == '\r' || c == '\n');
        InternetAddressList *list = internet_address_list_parse(nullptr, text.c_str());
        ASSERT_NE(list, nullptr) << text;
        // An unquoted comma in a name would be read as a separator and give two entries here.
        ASSERT_EQ(internet_address_list_length(list), 1) << text;
        InternetAddress *ia = internet_address_list_get_address(list, 0);
        const char *name = internet_address_get_name(ia);
        // GMime returns null for a mailbox without a name, and a std::string can't be built from
        // null.
        EXPECT_EQ(std::string(name ? name : ""), m.name) << text;
        EXPECT_EQ(std::string(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))), m.address);
        // The list owns the address and the strings read from it, so it is released only after the
        // comparisons.
        g_object_unref(list);
    }
}

TEST(Address, EncodedWordsStayShortAndSplitOnCharacters) {
    g_mime_init();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\xD0\xB6";  // 40 two-byte letters
    const std::string enc = encode_header_words(text);
    size_t start = 0;
    int words = 0;
    // With <=, a trailing space would count as one more, empty word. After the real last word,
    // start is one past the size and the loop ends.
    while (start <= enc.size()) {
        size_t end = enc.find(' ', start);
        if (end == std::string::npos) end = enc.size();
        // RFC 2047 allows an encoded word at most 75 characters, its delimiters included.
        EXPECT_LE(end - start, 75u);
        ++words;
        start = end + 1;
    }
    EXPECT_EQ(words, 3);  // 80 bytes in words of at most 36 whole-character bytes
    // One ASCII letter and then three-byte letters: no cut is both a character
    // boundary and a multiple of three, so Q words carry it.
    std::string odd = "a";
    // Cuts between characters fall at 1, 4, 7 and so on, each one more than a multiple of three.
    for (int i = 0; i < 30; ++i) odd += "\xE2\x82\xAC";  // the euro sign
    // The third text holds a line break that must not appear raw in the result, yet must decode
    // back exactly, unlike in written_mailbox, where it turns into spaces.
    for (const auto &t : {text, odd, std::string("x\r\nBcc: y")}) {
        const std::string e = encode_header_words(t);
        EXPECT_EQ(e.find_first_of("\r\n"), std::string::npos);
        // Decoding drops the blanks between neighbouring encoded words, so the pieces join into
        // the original text. The result is newly allocated and is freed with g_free.
        char *decoded = g_mime_utils_header_decode_text(nullptr, e.c_str());
        EXPECT_EQ(std::string(decoded), t) << e;
        g_free(decoded);
    }
}

}  // namespace
}  // namespace corvid
