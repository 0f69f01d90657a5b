// Messages that this program places into a folder itself must never take a
// uid that the server may give to one of its own messages later.
#include <gtest/gtest.h>

#include "records_fixture.h"

namespace corvid {
namespace {

class LocalUid : public test::RecordsTest {
protected:
    int64_t account(const char *kind) {
        auto st = Statement::prepare(db().conn(), "INSERT INTO accounts(kind) VALUES(?)");
        EXPECT_TRUE(st && st->bind_all(std::string_view(kind)) && st->run());
        return db()->last_insert_rowid();
    }
};

TEST_F(LocalUid, ServerFoldersCountDownLocalAndPop3FoldersCountUp) {
    const int64_t imap = account("imap"), local = account("local"), pop = account("pop3");
    const int64_t inbox = folder(imap, "INBOX", "inbox");
    const int64_t archive = folder(imap, "Archive", "archive");
    const int64_t mine = folder(local, "Mine");
    const int64_t pop_inbox = folder(pop, "Inbox", "inbox");

    add(imap, archive, msg(40));
    EXPECT_EQ(next_local_uid(db(), archive), -1);
    add(imap, archive, msg(-3));
    EXPECT_EQ(next_local_uid(db(), archive), -4);
    add(local, mine, msg(7));
    EXPECT_EQ(next_local_uid(db(), mine), 8);
    EXPECT_EQ(next_local_uid(db(), pop_inbox), 1);

    // A local move into the server folder takes a local-only uid, so the
    // server's own message 41 can still be stored there afterwards.
    const int64_t moved = add(imap, inbox, msg(12, "moved", "m@x"));
    move_message_locally(db(), moved, archive);
    EXPECT_EQ(message_location(db(), moved)->uid, -4);
    EXPECT_TRUE(insert_message(db(), imap, archive, msg(41, "server"), std::nullopt));
    // Out of the server folder into a local one: counted up again.
    move_message_locally(db(), moved, mine);
    EXPECT_EQ(message_location(db(), moved)->uid, 8);
}

}  // namespace
}  // namespace corvid
