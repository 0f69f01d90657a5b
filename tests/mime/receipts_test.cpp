// Read receipts and delivery reports: the sentence shown in both languages, outcomes, missing fields
// and receipt requests.
#include "mime/receipts.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "mime/message_view.h"

namespace corvid {
namespace {

// The report sentence is composed during parsing. The guard outlives the return expression, so the
// view is finished in the chosen language before the flag goes back to false.
MessageView view_in(const std::string &raw, bool english) {
    test::LanguageGuard language(english);
    return parse_message_view(raw, 1, 0, 0);
}

TEST(Reports, FixturesGiveTheSentenceInBothLanguages) {
    struct Case {
        const char *file;
        // Two empty sentences mean that the message must give no report at all.
        const char *english, *bulgarian;
        // True only when the receipt says the message was displayed; deleted or merely processed
        // does not count as read.
        bool read;
    } cases[] = {
        {"mdn_displayed.eml", "The message „Offer“ was read by r@example.net.",
         "Писмото „Offer“ е прочетено от r@example.net.", true},
        {"mdn_deleted.eml", "The message „Offer“ was deleted by r@example.net without being read.",
         "Писмото „Offer“ е изтрито от r@example.net, без да бъде прочетено.", false},
        {"mdn_processed.eml", "Receipt for the message „Offer“ from r@example.net.",
         "Получено потвърждение за писмото „Offer“ от r@example.net.", false},
        {"mdn_bare.eml", "The message was read by ?.", "Писмото е прочетено от ?.", true},
        {"dsn_failed_delivered.eml",
         "The message „Offer“: NOT delivered to r@example.net, delivered to q@example.net.",
         "Писмото „Offer“: НЕ е доставено до r@example.net, доставено до q@example.net.", false},
        {"dsn_no_action.eml", "Delivery report for the message „Offer“.",
         "Отчет за доставка на писмото „Offer“.", false},
        {"utf8_subject.eml", "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string raw = test::mime_fixture(c.file);
        // The same bytes are parsed once per language, so any difference between the two reports
        // comes from the flag alone.
        const MessageView en = view_in(raw, true), bg = view_in(raw, false);
        EXPECT_EQ(en.report, c.english);
        EXPECT_EQ(bg.report, c.bulgarian);
        EXPECT_EQ(en.report_read, c.read);
    }
}

// The fields must end with a newline, because the next boundary is appended directly and has to
// start a line. A blank line inside them separates recipient groups. The optional copy of the
// message is what supplies the subject „Offer“; without it the sentence names none.
std::string delivery_report(const std::string &fields, bool with_copy) {
    std::string raw =
        "From: daemon@mx.example\nContent-Type: multipart/report; boundary=d\n\n--d\n"
        "Content-Type: message/delivery-status\n\n" + fields;
    if (with_copy) raw += "--d\nContent-Type: message/rfc822\n\nSubject: Offer\n\nbody\n";
    return raw + "--d--\n";
}

// An Action is paired with the recipient named before it. In the first case the address follows
// its Action, so the sentence shows "?". Action values ignore case; relayed and expanded count as
// delivered, and an unknown value such as "delivred" counts as not delivered. With no Action at
// all the general sentence is used.
TEST(Reports, DeliveryOutcomesAndMissingFields) {
    struct Case {
        std::string fields;
        bool copy;
        std::string english;
    } cases[] = {
        {"Action: failed\nFinal-Recipient: rfc822; r@x\n", true, "The message „Offer“: NOT delivered to ?."},
        {"Final-Recipient: rfc822; r@x\nAction: Delayed\n\nFinal-Recipient: rfc822; q@x\nAction: RELAYED\n"
         "\nFinal-Recipient: rfc822; p@x\nAction: Expanded\n\nFinal-Recipient: rfc822; o@x\nAction: delivred\n",
         false, "The message: delayed for r@x, delivered to q@x, delivered to p@x, NOT delivered to o@x."},
        {"Reporting-MTA: dns; mx\n", false, "Delivery report for the message."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(view_in(delivery_report(c.fields, c.copy), true).report, c.english) << c.fields;
    }
    EXPECT_EQ(view_in(delivery_report("Action: delayed\n", false), false).report,
              "Писмото: забавено за ?.");
}

TEST(Reports, FieldValueAndReceiptRequest) {
    EXPECT_EQ(dsn_field_value("rfc822; <r@example.net>"), "r@example.net");
    EXPECT_EQ(dsn_field_value("  <<q@x>> "), "q@x");
    // The value starts after the last semicolon: cutting at the first one would give "b; c@d".
    EXPECT_EQ(dsn_field_value("a;b; c@d "), "c@d");
    const auto v = parse_message_view(
        "From: a@b.c\nDisposition-Notification-To:   <me@example.org>  \n\nbody\n", 1, 0, 0);
    // Outer blanks are trimmed but the angle brackets stay, unlike in dsn_field_value.
    EXPECT_EQ(v.receipt_to, "<me@example.org>");
    const auto encoded = parse_message_view(
        "Disposition-Notification-To: =?utf-8?q?Me?= <me@x>\nDisposition-Notification-To: last@x\n\nb\n", 1, 0, 0);
    // When the header is repeated, the last one wins.
    EXPECT_EQ(encoded.receipt_to, "last@x");
}

}  // namespace
}  // namespace corvid
