// Queued server operations and the POP3 seen list in the store.
#include "store/ops.h"

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace corvid::test {
namespace {

using Ops = RecordsTest;

TEST_F(Ops, QueuedInOrderPerAccountAndNeverForLocalOnlyMessages) {
    queue_op(db(), 1, op_kind::kSeen, "INBOX", 0, "1");
    queue_op(db(), 1, op_kind::kSeen, "INBOX", -4, "1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ops"), 0);

    queue_op(db(), 1, op_kind::kFlag, "INBOX", 5, "1");
    queue_op(db(), 2, op_kind::kDelete, "INBOX", 5, "");
    queue_op(db(), 1, op_kind::kFlag, "INBOX", 5, "0");
    queue_op(db(), 1, op_kind::kMove, "Work/Архив", 9, "Trash");
    auto ops = list_ops(db(), 1);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_LT(ops[0].id, ops[1].id);
    EXPECT_EQ(ops[0].kind, "flag");
    EXPECT_EQ(ops[0].arg, "1");
    EXPECT_EQ(ops[1].arg, "0");
    EXPECT_EQ(ops[2].kind, "move");
    EXPECT_EQ(ops[2].folder_path, "Work/Архив");
    EXPECT_EQ(ops[2].uid, 9);
    EXPECT_EQ(ops[2].arg, "Trash");
    EXPECT_EQ(list_ops(db(), 2).size(), 1u);
    EXPECT_GT(count("SELECT MIN(created) FROM ops"), 0);

    // An unreadable row is left out, the others still come.
    sql("UPDATE ops SET arg=x'ff' WHERE uid=9");
    EXPECT_EQ(list_ops(db(), 1).size(), 2u);
}

TEST_F(Ops, RecordFolderValidityAndCountFailedAttempts) {
    ASSERT_TRUE(set_folder_uidvalidity(db(), folder(1, "INBOX"), 77).ok());
    ASSERT_TRUE(set_folder_uidvalidity(db(), folder(2, "INBOX"), 99).ok());
    queue_op(db(), 1, op_kind::kSeen, "INBOX", 5, "1");
    queue_op(db(), 1, op_kind::kSeen, "Unknown", 6, "1");
    auto ops = list_ops(db(), 1);
    ASSERT_EQ(ops.size(), 2u);
    // The validity of this account's folder, not of the other account's.
    EXPECT_EQ(ops[0].uidvalidity, 77);
    EXPECT_EQ(ops[1].uidvalidity, 0);
    EXPECT_EQ(ops[0].attempts, 0);

    EXPECT_EQ(count_op_attempt(db(), ops[0].id), 1);
    EXPECT_EQ(count_op_attempt(db(), ops[0].id), 2);
    EXPECT_EQ(list_ops(db(), 1)[0].attempts, 2);
    EXPECT_EQ(list_ops(db(), 1)[1].attempts, 0);

    delete_op(db(), ops[0].id);
    ASSERT_EQ(list_ops(db(), 1).size(), 1u);
    EXPECT_EQ(count_op_attempt(db(), ops[0].id), std::nullopt);
}

TEST_F(Ops, PopSeenPerAccount) {
    EXPECT_TRUE(mark_pop_seen(db(), 1, "UID-a").ok());
    EXPECT_TRUE(mark_pop_seen(db(), 1, "UID-a").ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pop_seen"), 1);
    EXPECT_TRUE(is_pop_seen(db(), 1, "UID-a"));
    EXPECT_FALSE(is_pop_seen(db(), 1, "uid-a"));
    EXPECT_FALSE(is_pop_seen(db(), 2, "UID-a"));
    EXPECT_TRUE(mark_pop_seen(db(), 1, "UID-b").ok());
    auto seen = load_pop_seen(db(), 1);
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ(*seen, (std::unordered_set<std::string>{"UID-a", "UID-b"}));
    seen = load_pop_seen(db(), 2);
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_TRUE(seen->empty());

    // An unreadable list is an error, never an empty list (which would
    // make the next POP3 pass a first pass), and a mark that can't be
    // written says so.
    sql("DROP TABLE pop_seen");
    EXPECT_FALSE(is_pop_seen(db(), 1, "UID-a"));
    seen = load_pop_seen(db(), 1);
    ASSERT_FALSE(seen.ok());
    EXPECT_EQ(seen.kind(), ErrorKind::store);
    EXPECT_FALSE(mark_pop_seen(db(), 1, "UID-c").ok());
}

}  // namespace
}  // namespace corvid::test
