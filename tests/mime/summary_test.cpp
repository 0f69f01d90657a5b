// Header summaries of real messages: identifiers, addresses, priorities, dates with zones, snippets
// and attachment counts.
#include "mime/header_summary.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/utf8.h"
#include "fixtures.h"

namespace corvid {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Rows fill this struct by position, and six strings stand side by side, so two swapped values
// compile and show up only as failed comparisons. Apart from file, which names the fixture, each
// field is compared with the field of the same name in HeaderSummary.
struct SummaryCase {
    const char *file;
    std::string subject, from_name, from_addr, to_list, cc_list, snippet;
    int64_t date, priority;
    std::string attachment_names;
    bool has_att;
};

TEST(HeaderSummary, FixtureTable) {
    // The subject expected for unreadable.eml is text that follows the interface language, so
    // English has to be in force for the whole loop.
    test::LanguageGuard english(true);
    const SummaryCase cases[] = {
        {"utf8_subject.eml", "Оферта — 2025", "Иван Петров", "ivan@example.bg",
         "a@example.org, Bo <b@example.org>", "c@example.org",
         "Здравей, a < b c &amp; второ изречение.", 1751356800, 2, "", false},
        {"cp1251_subject.eml", "Поръчка № 7", "Petar", "petar@example.bg", "ivan@example.bg", "",
         "Благодаря за поръчката.", 1751356800, 1, "", false},
        {"quoted_names.eml", "Names with commas", "Shop, Support", "support@shop.example",
         "Doe, John <john@example.org>, ann@example.org, Lee, Bo <bo@example.org>", "empty@example.org",
         "Hi.", 1751473800, 5, "", false},
        {"alternative_blank_plain.eml", "Newsletter", "", "news@shop.example", "a@example.org", "",
         "Sale today: 5 < 7 See the offer", 1751500800, 3, "", false},
        {"html_only.eml", "Statement", "Bank", "info@bank.example", "a@example.org", "",
         "Здравейте - one - two & three", 1751609700, 3, "", false},
        {"koi8r.eml", "Привет", "", "k@example.org", "", "", "Привет из KOI8-R.", 0, 3, "", false},
        {"utf16.eml", "UTF-16 body", "", "u@example.org", "", "", "Текст в UTF-16.", 0, 3, "", false},
        {"header_only.eml", "Only headers", "Ann", "ann@example.org", "b@example.org", "", "", 1751709600, 3,
         "", false},
        {"attachments.eml", "Files", "", "sender@example.org", "a@example.org", "", "Logo:", 1751796000, 3,
         "report.pdf отчет.txt", true},
        {"unreadable.eml", "(unreadable message)", "", "", "", "", "", 0, 0, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const HeaderSummary s = summarize_message(test::mime_fixture(c.file));
        EXPECT_EQ(s.subject, c.subject);
        EXPECT_EQ(s.from_name, c.from_name);
        EXPECT_EQ(s.from_addr, c.from_addr);
        EXPECT_EQ(s.to_list, c.to_list);
        EXPECT_EQ(s.cc_list, c.cc_list);
        // Runs of white space shrink to one blank here: the view test for utf8_subject.eml expects
        // two blanks after the first word, the snippet has one.
        EXPECT_EQ(s.snippet, c.snippet);
        EXPECT_EQ(s.date, c.date);
        // A readable message without priority headers gets 3, while the unreadable row expects 0.
        EXPECT_EQ(s.priority, c.priority);
        // Stored names are joined with one blank. The view lists four attachments for
        // attachments.eml, two of them under generated names, and those two do not appear here.
        EXPECT_EQ(s.attachment_names, c.attachment_names);
        EXPECT_EQ(s.has_att, c.has_att);
        // Checked for each row because KOI8-R, UTF-16 and windows-1251 bodies must all have been
        // converted by this point.
        EXPECT_TRUE(is_valid_utf8(s.body_text));
    }
}

TEST(HeaderSummary, IdentifiersAndCollectedAddresses) {
    const HeaderSummary s = summarize_message(test::mime_fixture("utf8_subject.eml"));
    // Identifiers come without their angle brackets, unlike the references string of the message
    // view, which keeps them.
    EXPECT_EQ(s.msgid, "m1@example.bg");
    EXPECT_EQ(s.in_reply_to, "p1@example.bg");
    // Only the first From address is collected; To and Cc follow in order.
    EXPECT_EQ(s.addresses, (Pairs{{"ivan@example.bg", "Иван Петров"},
                                  {"a@example.org", ""},
                                  {"b@example.org", "Bo"},
                                  {"c@example.org", ""}}));
    const HeaderSummary q = summarize_message(test::mime_fixture("quoted_names.eml"));
    // One From address, three in To and one in Cc make the five.
    EXPECT_EQ(q.addresses.size(), 5u);  // the group's members count as addresses
}

TEST(HeaderSummary, PlaceholderFollowsLanguage) {
    const std::string raw = test::mime_fixture("unreadable.eml");
    {
        // The inner scope limits the guard to the one check that depends on the language.
        test::LanguageGuard bulgarian(false);
        EXPECT_EQ(summarize_message(raw).subject, "(неразчетено писмо)");
    }
    // Empty input gets the same priority as the unreadable fixture. The value alone does not
    // identify such input, since "X-Priority: 0" also yields 0.
    EXPECT_EQ(summarize_message("").priority, 0);
}

// A number at the start of X-Priority beats Importance, so "2 (High)" with "low" gives 2. "urgent"
// has no number, so Importance decides and High gives 1. Importance is matched without regard to
// case, and the number 0 is kept as it is.
TEST(HeaderSummary, PriorityCombinations) {
    struct Case {
        std::string headers;
        int64_t priority;
    } cases[] = {
        {"X-Priority: 2 (High)\nImportance: low\n", 2},
        {"X-Priority: urgent\nImportance: High\n", 1},
        {"Importance: LOW\n", 5},
        {"Importance: normal\n", 3},
        {"", 3},
        {"X-Priority:  5\n", 5},
        {"X-Priority: 0\n", 0},
        {"X-Priority: 1\nX-Priority: 4\n", 4},  // the last occurrence counts
    };
    for (const auto &c : cases) {
        // Each non-empty row ends its own last header line, so the newline before "body" forms the
        // blank line that closes the header block.
        const auto s = summarize_message("From: a@b.c\n" + c.headers + "\nbody\n");
        EXPECT_EQ(s.priority, c.priority) << c.headers;
    }
}

// The first three rows are one instant: 10:00 at +0200, 04:00 at EDT (four hours behind) and 08:00
// GMT. A date that can't be read gives 0.
TEST(HeaderSummary, DatesWithZones) {
    struct Case {
        std::string date;
        int64_t unix_time;
    } cases[] = {
        {"Tue, 1 Jul 2025 10:00:00 +0200", 1751356800},
        {"1 Jul 2025 04:00:00 EDT", 1751356800},  // an obsolete zone name
        {"Tue, 01 Jul 2025 08:00:00 GMT", 1751356800},
        {"not a date", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(summarize_message("From: a@b.c\nDate: " + c.date + "\n\nx\n").date, c.unix_time) << c.date;
    }
    // No Date header at all, as opposed to the empty value in the table, gives 0 too.
    EXPECT_EQ(summarize_message("From: a@b.c\n\nx\n").date, 0);
}

TEST(HeaderSummary, BodyTextAndSnippetAreCappedInCharacters) {
    std::string body;
    // Nine two-byte letters and a newline per ten characters make 190,000 bytes for 100,000
    // characters, so a cap counted in bytes would fail the length check below.
    for (int i = 0; i < 100000; ++i) body += (i % 10 == 9) ? "\n" : "ж";
    const auto s = summarize_message("Subject: long\nContent-Type: text/plain; charset=utf-8\n\n" + body);
    EXPECT_EQ(utf8_length(s.body_text), 65536u);
    // The snippet may be one over 180, because a blank and the letter after it are added together,
    // as the CollapseWhitespace test shows.
    EXPECT_LE(utf8_length(s.snippet), 181u);
    EXPECT_GE(utf8_length(s.snippet), 180u);
}

TEST(HeaderSummary, ABlankTextPartGivesWayToTheHtmlOne) {
    // Blank means Unicode white space only, however long the part.
    const struct {
        const char *what;
        std::string text;
        const char *body;
    } cases[] = {
        {"ASCII blanks and line ends", " \t\n \n", "from html"},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80 \n", "from html"},
        {"a long blank part", std::string(300000, ' ') + "\n", "from html"},
        {"a word after blanks", std::string(1000, ' ') + "word\n", "word"},
    };
    for (const auto &c : cases) {
        // Each text ends with a newline, which puts the "--b" after it at the start of a line,
        // where a boundary must stand.
        const std::string raw =
            "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain; charset=utf-8\n\n" +
            c.text + "--b\nContent-Type: text/html; charset=utf-8\n\n<p>from html</p>\n--b--\n";
        // Collapsing drops the leading blanks, so the last row compares as "word" whatever
        // precedes it in body_text.
        EXPECT_EQ(collapse_whitespace(summarize_message(raw).body_text, 100), c.body) << c.what;
    }
}

TEST(HeaderSummary, OnlyNamedAttachmentsCount) {
    const std::string raw =
        "Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nhi\n"
        "--x\nContent-Type: application/pdf\nContent-Disposition: attachment\n\nA\n--x--\n";
    // The PDF is marked as an attachment but has no file name, so the summary ignores it. The
    // message view does list such parts, under a generated name.
    const auto s = summarize_message(raw);
    EXPECT_FALSE(s.has_att);
    EXPECT_EQ(s.attachment_names, "");
}

TEST(CollapseWhitespace, RunsBecomeOneBlankAndTheLimitMayGrowByOne) {
    EXPECT_EQ(collapse_whitespace("  a \n\n b  ", 180), "a b");
    EXPECT_EQ(collapse_whitespace("", 180), "");
    EXPECT_EQ(collapse_whitespace("x\xE2\x80\x8Cy\xC2\xA0z\xE3\x80\x80", 180), "x y z");  // ZWNJ, NBSP, ideographic space
    // After 179 letters the limit of 180 is not yet reached, so the blank and "b" both go in,
    // giving 181 characters, and "cd" is cut.
    const std::string text = std::string(179, 'a') + " bcd";
    const std::string got = collapse_whitespace(text, 180);
    EXPECT_EQ(got, std::string(179, 'a') + " b");
    EXPECT_EQ(utf8_length(got), 181u);
}

TEST(FormatAddressList, MissingHeaderCollectsNothing) {
    Pairs collected;
    EXPECT_EQ(format_address_list(std::nullopt, collected), "");
    EXPECT_TRUE(collected.empty());
    // An AddressList entry holds the name first and then the address, while the collected pairs
    // hold the address first. The empty entry adds no text after its separator but is still
    // collected, hence the trailing ", " and the count of three.
    const AddressList list{{"", "a@x"}, {"Bo", "b@x"}, {"", ""}};
    EXPECT_EQ(format_address_list(list, collected), "a@x, Bo <b@x>, ");
    EXPECT_EQ(collected.size(), 3u);
}

}  // namespace
}  // namespace corvid
