// Message operations that read the raw message themselves: local copies of
// sent mail and one record carried from the reader through the store to the list.
#include <gtest/gtest.h>

#include "records_fixture.h"
#include "store/message_list.h"
#include "store/messages.h"

namespace corvid::test {
namespace {

using MessagesFromRaw = RecordsTest;

// Raw RFC 5322 text goes in at one end and the stored row, body and list entry are checked at the
// other. The first test hands the text to store_local_copy, then lets a server message with the
// same Message-ID take over and receive the same text through save_body. The second parses a
// message with summarize_message, turns the result into a MessageSummary, inserts it and compares
// what list_messages returns with what the parser produced.
constexpr std::string_view kSent =
    "Message-ID: <sent-1@example.org>\r\n"
    "From: Me <me@example.org>\r\n"
    "To: Bo <bo@example.org>\r\n"
    "Subject: Quarterly numbers\r\n"
    "Date: Tue, 01 Jul 2025 10:00:00 +0200\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "The café résumé is attached.\r\n";

TEST_F(MessagesFromRaw, LocalCopyIsSummarisedSeenAndIndexed) {
    const int64_t sent = folder(1, "Sent", "sent");
    auto id = store_local_copy(db(), 1, sent, kSent);
    ASSERT_TRUE(id);
    auto loc = message_location(db(), *id);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->uid, -1);
    EXPECT_EQ(query_text(db(), "SELECT msgid FROM messages WHERE id=?", *id), "sent-1@example.org");
    EXPECT_EQ(query_text(db(), "SELECT subject FROM messages WHERE id=?", *id), "Quarterly numbers");
    // 10:00 at +0200 is 08:00 UTC, and 1751356800 is that instant on 1 July 2025, so the zone
    // offset must be subtracted before storing.
    EXPECT_EQ(query_int(db(), "SELECT date FROM messages WHERE id=?", *id), 1751356800);
    EXPECT_EQ(query_int(db(), "SELECT seen+have_body FROM messages WHERE id=?", *id), 2);
    // The size is in bytes of the raw text: both characters of each CRLF count, and each accented
    // letter takes two bytes in UTF-8.
    EXPECT_EQ(query_int(db(), "SELECT size FROM messages WHERE id=?", *id), static_cast<int64_t>(kSent.size()));
    EXPECT_EQ(load_body(db(), *id), std::string(kSent));
    // The unaccented query has to match the accented word, and the hit lies in the sent folder
    // although the filter is all_inboxes.
    EXPECT_EQ(list_messages(db(), ListFilter::all_inboxes(), "cafe", SortOrder::DateDesc, 10).size(), 1u);
    // The same message again is not stored twice.
    EXPECT_EQ(store_local_copy(db(), 1, sent, kSent).kind(), ErrorKind::duplicate);

    // The server's copy replaces the local one.
    auto server = msg(50, "Quarterly numbers", "sent-1@example.org");
    // Inserted without raw text, so the local copy is replaced before the server's body arrives.
    const int64_t sid = add(1, sent, server);
    save_body(db(), sid, kSent);
    EXPECT_FALSE(load_body(db(), *id));
    EXPECT_EQ(load_body(db(), sid), std::string(kSent));
    // The searched word occurs just in the raw text, so a hit shows that save_body indexed it.
    auto found = list_messages(db(), ListFilter::all_inboxes(), "resume", SortOrder::DateDesc, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, sid);
}

TEST_F(MessagesFromRaw, OneRecordFromTheReaderThroughTheStoreToTheList) {
    // Every field set to something other than its default, so that a field
    // the store does not write or the list does not read shows.
    constexpr std::string_view kRaw =
        "Message-ID: <full@example.org>\r\n"
        "In-Reply-To: <earlier@example.org>\r\n"
        "From: Ann Example <ann@example.org>\r\n"
        "To: Bo <bo@example.org>\r\n"
        "Cc: cy@example.org\r\n"
        "Subject: Plans\r\n"
        "Date: Tue, 01 Jul 2025 10:00:00 +0200\r\n"
        "X-Priority: 1\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n"
        "\r\n"
        "--b\r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "The plans are attached.\r\n"
        "--b\r\n"
        "Content-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename=plans.pdf\r\n"
        "\r\n"
        "%PDF\r\n"
        "--b--\r\n";
    const HeaderSummary h = summarize_message(kRaw);
    ASSERT_NE(static_cast<const ListedFields &>(h), ListedFields{});
    MessageSummary m = message_summary_from(h);
    EXPECT_EQ(static_cast<const MessageFields &>(m), static_cast<const MessageFields &>(h));
    // The raw text holds no uid or flags, so these are set by hand to differ from their defaults.
    m.uid = 5;
    m.size = static_cast<int64_t>(kRaw.size());
    m.seen = true;
    m.flagged = true;
    m.answered = true;

    const int64_t inbox = folder(1, "INBOX", "inbox");
    add(1, inbox, m, kRaw);
    const auto rows = list_messages(db(), ListFilter::folder(inbox), "", SortOrder::DateDesc, 10);
    ASSERT_EQ(rows.size(), 1u);
    // The casts narrow both sides to their shared base, so == compares just those fields.
    EXPECT_EQ(static_cast<const ListedFields &>(rows[0]), static_cast<const ListedFields &>(h));
    EXPECT_EQ(static_cast<const MailboxFields &>(rows[0]), static_cast<const MailboxFields &>(m));
}

}  // namespace
}  // namespace corvid::test
