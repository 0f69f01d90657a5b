#include <gtest/gtest.h>

#include "records_fixture.h"
#include "store/message_list.h"
#include "store/messages.h"

namespace corvid::test {
namespace {

using MessagesFromRaw = RecordsTest;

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
    EXPECT_EQ(query_int(db(), "SELECT date FROM messages WHERE id=?", *id), 1751356800);
    EXPECT_EQ(query_int(db(), "SELECT seen+have_body FROM messages WHERE id=?", *id), 2);
    EXPECT_EQ(query_int(db(), "SELECT size FROM messages WHERE id=?", *id), static_cast<int64_t>(kSent.size()));
    EXPECT_EQ(load_body(db(), *id), std::string(kSent));
    EXPECT_EQ(list_messages(db(), ListFilter::all_inboxes(), "cafe", SortOrder::DateDesc, 10).size(), 1u);
    // The same message again is not stored twice.
    EXPECT_EQ(store_local_copy(db(), 1, sent, kSent).kind(), ErrorKind::duplicate);

    // The server's copy replaces the local one.
    auto server = msg(50, "Quarterly numbers", "sent-1@example.org");
    const int64_t sid = add(1, sent, server);
    save_body(db(), sid, kSent);
    EXPECT_FALSE(load_body(db(), *id));
    EXPECT_EQ(load_body(db(), sid), std::string(kSent));
    auto found = list_messages(db(), ListFilter::all_inboxes(), "resume", SortOrder::DateDesc, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, sid);
}

}  // namespace
}  // namespace corvid::test
