// Covers moving messages to Junk: the target folder of each account, the
// queued server move of an IMAP message, local moves of local mail and of
// local-only copies in IMAP folders, and what is left alone uncounted.
#include <gtest/gtest.h>

#include "store/accounts.h"
#include "store/folders.h"
#include "store/junk.h"
#include "store/messages.h"
#include "store/ops.h"
#include "store/schema.h"
#include "support/store_ids.h"

namespace corvid {
namespace {

class MoveToJunk : public ::testing::Test {
protected:
    void SetUp() override {
        auto conn = open_store(":memory:");
        ASSERT_TRUE(conn.ok()) << conn.error();
        db = std::make_unique<Db>(std::move(conn).value());
    }

    int64_t account(AccountKind kind, std::string email) {
        Account a;
        a.kind = kind;
        a.email = std::move(email);
        auto id = save_account(db->lock(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        return id.value_or(0);
    }

    int64_t folder(int64_t account_id, std::string_view path, std::string_view role) {
        return test::id_or_zero(upsert_folder(db->lock(), account_id, path, path, "/", role, false));
    }

    int64_t message(int64_t account_id, int64_t folder_id, int64_t uid) {
        MessageSummary s;
        s.uid = uid;
        s.subject = "m" + std::to_string(uid);
        const int64_t id =
            test::id_or_zero(insert_message(db->lock(), account_id, folder_id, s, std::string_view("raw")));
        EXPECT_GT(id, 0);
        return id;
    }

    std::optional<MessageLocation> where(int64_t id) { return message_location(db->lock(), id); }

    std::unique_ptr<Db> db;
};

TEST_F(MoveToJunk, EachKindOfMessageMovesTheWayItsAccountNeeds) {
    const int64_t imap = account(AccountKind::Imap, "imap@corvid.bg");
    const int64_t imap_inbox = folder(imap, "INBOX", "inbox");
    const int64_t imap_junk = folder(imap, "Spam", "junk");
    folder(imap, "Trash", "trash");
    const int64_t pop = account(AccountKind::Pop3, "pop@corvid.bg");
    const int64_t pop_inbox = folder(pop, "INBOX", "inbox");
    const int64_t pop_trash = folder(pop, "Trash", "trash");  // no Junk: Trash serves
    const int64_t bare = account(AccountKind::Imap, "bare@corvid.bg");
    const int64_t bare_inbox = folder(bare, "INBOX", "inbox");

    const int64_t on_server = message(imap, imap_inbox, 42);
    const int64_t local_copy = message(imap, imap_inbox, -3);
    const int64_t already_junk = message(imap, imap_junk, 5);
    const int64_t pop_mail = message(pop, pop_inbox, 9);
    const int64_t nowhere_to_go = message(bare, bare_inbox, 1);
    const int64_t ids[] = {on_server, local_copy, already_junk, pop_mail, nowhere_to_go, 999999};

    EXPECT_EQ(move_to_junk(*db, ids), 3);

    // The server message goes at once and comes back with Junk's next sync.
    EXPECT_FALSE(where(on_server).has_value());
    const auto ops = list_ops(db->lock(), imap);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, op_kind::kMove);
    EXPECT_EQ(ops[0].folder_path, "INBOX");
    EXPECT_EQ(ops[0].uid, 42);
    EXPECT_EQ(ops[0].arg, "Spam");

    // The local-only copy has no server message: it is kept, in Junk, with
    // its body, still local-only.
    const auto copy = where(local_copy);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->folder_id, imap_junk);
    EXPECT_LT(copy->uid, 0);
    EXPECT_EQ(load_body(db->lock(), local_copy), "raw");

    EXPECT_EQ(where(already_junk)->folder_id, imap_junk);
    EXPECT_EQ(where(pop_mail)->folder_id, pop_trash);
    EXPECT_TRUE(list_ops(db->lock(), pop).empty());
    EXPECT_EQ(where(nowhere_to_go)->folder_id, bare_inbox);
}

}  // namespace
}  // namespace corvid
