// The store's kept counts against a full recount of the rows: after every
// kind of change the user or a sync pass makes (import, stored headers, flag
// changes and vanished messages, marks, snoozing, moves, deletions, emptying
// a folder, contacts and queued server operations, a folder's role, removing
// an account, restoring a backup), each figure of the statistics equals the
// count of the rows themselves.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "engine/account_admin.h"
#include "engine/header_store.h"
#include "engine/message_ops.h"
#include "import/backup.h"
#include "import/mail_import.h"
#include "store/contacts.h"
#include "store/messages.h"
#include "store/ops.h"
#include "store/schema.h"
#include "store/stats.h"
#include "support/engine_store_fixture.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using Figures = std::array<int64_t, 8>;

// accounts, folders, messages, unread, unread_inbox, contacts, pending_ops,
// outbox_pending
Figures kept(const DbLock &db) {
    // The order must match recounted(), since the two arrays are compared place by place. The end
    // of the test also picks figures by index: 2 messages, 4 unread in inboxes, 5 contacts, 6
    // pending operations.
    const StoreCounts c = count_store(db);
    return {c.accounts, c.folders, c.messages, c.unread, c.unread_inbox, c.contacts, c.pending_ops, c.outbox_pending};
}

// The same figures counted row by row.
Figures recounted(const DbLock &db) {
    // Each query gets the current time as ?1, and those with no use for it carry ?1=?1 so that the
    // bound value has a place. A failed query gives -1, which no real count can equal, so it shows
    // up as a mismatch.
    auto n = [&](const char *sql) { return query_int(db, sql, now_unix()).value_or(-1); };
    return {n("SELECT COUNT(*) FROM accounts WHERE kind<>'local' AND ?1=?1"),
            n("SELECT COUNT(*) FROM folders WHERE ?1=?1"),
            n("SELECT COUNT(*) FROM messages WHERE ?1=?1"),
            n("SELECT COUNT(*) FROM messages WHERE seen=0 AND ?1=?1"),
            n("SELECT COUNT(*) FROM messages WHERE seen=0 AND folder_id IN (SELECT id FROM folders WHERE "
              "role='inbox') AND snooze_until<=?1"),
            n("SELECT COUNT(*) FROM contacts WHERE ?1=?1"),
            n("SELECT COUNT(*) FROM ops WHERE ?1=?1"),
            n("SELECT COUNT(*) FROM outbox WHERE state IN ('queued','sending','error') AND ?1=?1")};
}

// Builds n messages numbered from first, each with its own sender and Message-ID. The day is 1 + i
// % 28, so it stays within 1 to 28 for any i: message 6 gets day 7 and message 28 gets day 1
// again.
std::string mbox(int first, int n) {
    std::string out;
    for (int i = first; i < first + n; ++i)
        out += fmt::format(
            "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\nFrom: Sender {0} <s{0}@example.org>\nTo: me@corvid.bg\n"
            "Subject: imported {0}\nDate: Mon, {1} Mar 2024 10:00:00 +0000\nMessage-ID: <imp{0}@example.org>\n{2}\n"
            "body {0}\n\n",
            i, 1 + i % 28, "");
    return out;
}

// The Message-ID depends on the UID alone, so the same UID stored in two folders or accounts gives
// two rows with one Message-ID. The size is a fixed figure, not the length of the header.
FetchedHeader fetched(uint32_t uid, bool seen) {
    FetchedHeader a;
    a.uid = uid;
    if (seen) a.flags.push_back("\\Seen");
    a.size = 500;
    a.header = fmt::format("From: Peer {0} <p{0}@example.net>\r\nTo: me@corvid.bg\r\nSubject: synced {0}\r\n"
                           "Message-ID: <syn{0}@example.net>\r\n\r\n",
                           uid);
    return a;
}

// An engine on a store file in a private data folder, so that a backup can
// be restored over it.
class StoreCounts : public ::testing::Test {
protected:
    void SetUp() override {
        channel_ = std::make_shared<EventChannel>();
        engine_.shared = std::make_shared<EngineShared>(channel_, std::function<void()>{});
        engine_.shared->settings = std::make_shared<SharedSettings>();
        engine_.workers = std::make_shared<WorkerMap>();
        engine_.runtime = std::make_unique<Runtime>();
        // Has to come last, because reopen() puts the connection into the shared state built
        // above.
        reopen();
    }

    void reopen() {
        // Lets go of the old connection before the same file is opened again. After a restore the
        // file on disk is a different one, so a connection kept from before must not be used
        // further.
        engine_.shared->db.reset();
        auto conn = open_store((dir_ / "mail.db").string());
        ASSERT_TRUE(conn.ok()) << conn.error();
        engine_.shared->db = std::make_shared<Db>(std::move(conn).value());
    }

    // Each call takes the lock anew. Used as a temporary it is held until the end of the full
    // statement, so code that needs it for longer, as ids() does, has to keep it in a variable.
    DbLock db() { return engine_.shared->db->lock(); }

    Account account(AccountKind kind, std::string email) {
        Account a;
        a.kind = kind;
        a.email = std::move(email);
        a.name = a.email;
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }
    int64_t folder(const Account &owner, std::string_view path, std::string_view role) {
        return test::id_or_zero(upsert_folder(db(), owner.id, path, path, "/", role, false));
    }
    // Lists a folder's messages by ascending id, so the steps can pick them by position. The extra
    // text is pasted straight after the folder condition and must therefore begin with a space, as
    // in " AND seen=0".
    std::vector<int64_t> ids(int64_t folder_id, const char *extra = "") {
        std::vector<int64_t> out;
        const DbLock lock = db();
        auto st =
            Statement::prepare(lock.conn(), fmt::format("SELECT id FROM messages WHERE folder_id=?{} ORDER BY id", extra));
        EXPECT_TRUE(st.ok());
        if (!st || !st->bind_all(folder_id)) return out;
        while (st->step() == Statement::Step::Row) out.push_back(st->get_int(0).value_or(0));
        return out;
    }

    // Declared before the engine so that it is destroyed after it: the store is closed before its
    // folder goes.
    test::TempDir dir_;
    Engine engine_;
    std::shared_ptr<EventChannel> channel_;
};

// Runs a table of changes in order on one store, each starting from what the last one left, and
// compares the kept figures with a recount after every step. The order matters: later steps use
// messages, folders and backups that earlier ones made, so a step cannot be moved or dropped on
// its own.
TEST_F(StoreCounts, EveryFigureEqualsAFullRecountAfterEachKindOfChange) {
    const int64_t local_id = [&] {
        const DbLock lock = db();
        return test::id_or_zero(ensure_local_account(lock));
    }();
    ASSERT_GT(local_id, 0);
    const Account imap = account(AccountKind::Imap, "me@corvid.bg");
    const Account other = account(AccountKind::Imap, "other@corvid.bg");
    const int64_t inbox = folder(imap, "INBOX", "inbox");
    const int64_t work = folder(imap, "Work", "");
    const int64_t trash = folder(imap, "Trash", "trash");
    const int64_t other_inbox = folder(other, "INBOX", "inbox");
    const std::filesystem::path backup = dir_ / "before.corvidbak";
    const std::filesystem::path old_backup = dir_ / "old.corvidbak";

    struct Step {
        const char *name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"import of an MBOX file",
         [&] {
             test::write_file(dir_ / "Archive.mbox", mbox(0, 7));
             auto s = import_mbox(db(), dir_ / "Archive.mbox");
             ASSERT_TRUE(s.ok()) << s.error();
             EXPECT_EQ(s->messages, 7);
         }},
        {"headers stored by a sync pass",
         [&] {
             std::vector<FetchedHeader> batch;
             // UIDs 3, 6, 9 and 12 arrive read, so the inbox gets twelve messages, eight of them
             // unread.
             for (uint32_t uid = 1; uid <= 12; ++uid) batch.push_back(fetched(uid, uid % 3 == 0));
             ASSERT_TRUE(store_fetched_headers(*engine_.shared, imap, inbox, "inbox", batch, 0, true).ok());
             std::vector<FetchedHeader> other_batch{fetched(1, false), fetched(2, true)};
             ASSERT_TRUE(store_fetched_headers(*engine_.shared, other, other_inbox, "inbox", other_batch, 0, true).ok());
             // This folder has no role, so its two unread messages count as unread but not as
             // unread in an inbox.
             std::vector<FetchedHeader> work_batch{fetched(1, false), fetched(2, false), fetched(3, true)};
             ASSERT_TRUE(store_fetched_headers(*engine_.shared, imap, work, "", work_batch, 0, true).ok());
         }},
        {"the same headers stored again",
         [&] {
             // Both UIDs are in the inbox already. A count raised for each header stored, not for
             // each row added, would drift here.
             std::vector<FetchedHeader> batch{fetched(1, false), fetched(2, false)};
             ASSERT_TRUE(store_fetched_headers(*engine_.shared, imap, inbox, "inbox", batch, 0, true).ok());
         }},
        {"flags changed on the server and a vanished message",
         [&] {
             const auto in = ids(inbox);
             set_message_flags(db(), in[0], true, true, false);
             set_message_flags(db(), in[2], false, false, true);
             set_message_flags(db(), in[1], false, true, false);  // unread stays unread
             delete_message(db(), in[3]);
         }},
        {"a backup is made", [&] { ASSERT_TRUE(backup_to(db(), backup).ok()); }},
        {"marked read and unread by the user",
         [&] {
             // The ids are read again because the previous changes deleted a message, which shifts
             // the positions after it. The first one was marked read there and is now turned back
             // to unread.
             const auto in = ids(inbox);
             set_messages_flag(engine_, std::vector<int64_t>{in[4], in[5]}, "seen", true);
             set_messages_flag(engine_, std::vector<int64_t>{in[0]}, "seen", false);
         }},
        {"snoozed into the future and out of it",
         [&] {
             const auto unread = ids(inbox, " AND seen=0");
             ASSERT_GE(unread.size(), 3u);
             // A year ahead takes these two out of the unread inbox figure while they still count
             // as unread. The third gets a time long past, so it stays in both.
             set_messages_column(engine_, std::vector<int64_t>{unread[0], unread[1]}, "snooze_until",
                                 now_unix() + 365 * 86400);
             set_messages_column(engine_, std::vector<int64_t>{unread[2]}, "snooze_until", 1);
         }},
        {"moved within the IMAP account and between local folders",
         [&] {
             move_messages(engine_, std::vector<int64_t>{ids(inbox)[1]}, work);
             // The import is the only source of mail in the local account so far, so any one of
             // its messages leads to the folder it filled.
             const int64_t archive =
                 query_int(db(), "SELECT folder_id FROM messages WHERE account_id=? LIMIT 1", local_id).value_or(0);
             int64_t created = 0;
             const std::vector<std::string> names{"Kept"};
             auto kept_folder = ensure_local_folder(db(), local_id, names, created);
             ASSERT_TRUE(kept_folder.ok());
             const auto local_ids = ids(archive);
             move_messages(engine_, std::vector<int64_t>{local_ids[0], local_ids[1], local_ids[2]}, *kept_folder);
         }},
        {"deleted to Trash and for good",
         [&] {
             const auto in = ids(inbox);
             delete_messages(engine_, std::vector<int64_t>{in[0], in[1]}, false);
             delete_messages(engine_, std::vector<int64_t>{ids(work)[0]}, true);
         }},
        {"Trash emptied", [&] { empty_folder(engine_, trash); }},
        {"a message stored twice as a local copy and a contact added",
         [&] {
             ASSERT_TRUE(store_local_copy(db(), imap.id, work, "From: a@b.c\r\nSubject: copy\r\n\r\nx\r\n").ok());
             ASSERT_TRUE(save_contact(db(), "friend@corvid.bg", "Friend", "", "", "").ok());
         }},
        {"contacts learned from mail, saved, saved again and deleted",
         [&] {
             ASSERT_TRUE(note_contact_use(db(), "s1@example.org", "Sender 1", 3).ok());  // known from the import
             ASSERT_TRUE(note_contact_use(db(), "new@corvid.bg", "New", 1).ok());
             ASSERT_TRUE(save_contact(db(), "FRIEND@corvid.bg", "Friend again", "1", "", "").ok());
             ASSERT_TRUE(save_contact(db(), "keep@corvid.bg", "Keep", "", "", "").ok());
             // As the contacts window deletes one (its refresh needs a window).
             for (const char *gone : {"NEW@corvid.bg", "nobody@corvid.bg"})
                 ASSERT_TRUE(exec_sql(db(), "DELETE FROM contacts WHERE email=?", gone).ok());
         }},
        {"server operations queued and replayed",
         [&] {
             // The figure covers the operations of every account, so one queued for the other
             // account counts too.
             queue_op(db(), imap.id, "seen", "INBOX", 7, "");
             queue_op(db(), imap.id, "flag", "INBOX", 8, "");
             queue_op(db(), other.id, "seen", "INBOX", 1, "");
             const auto queued = list_ops(db(), imap.id);
             ASSERT_FALSE(queued.empty());
             delete_op(db(), queued.front().id);
         }},
        {"the inbox role moves to another folder",
         [&] {
             // No message row changes here, yet the unread mail of one folder has to leave the
             // unread inbox figure and that of the other has to enter it.
             set_folder_role(db(), inbox, "");
             set_folder_role(db(), work, "inbox");
         }},
        {"a folder removed with its messages", [&] { ASSERT_TRUE(remove_folder(db(), work).ok()); }},
        {"an account removed", [&] { delete_account_job(*engine_.shared, other.id); }},
        {"the backup restored",
         [&] {
             ASSERT_TRUE(stage_restore(backup, dir_.path()).ok());
             // The connection must be gone before the staged file is put in place, and the store
             // is opened again only after that.
             engine_.shared->db.reset();
             apply_pending_restore(dir_.path());
             reopen();
             // The step before removed this account, so finding it again proves that the backup
             // really replaced the store.
             EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM accounts WHERE id=?", other.id), 1);
         }},
        {"a backup of an older program, without counts, restored",
         [&] {
             ASSERT_TRUE(backup_to(db(), old_backup).ok());
             {
                 // The block closes this connection before the edited file is staged for the
                 // restore.
                 auto conn = Connection::open(old_backup.string(), SQLITE_OPEN_READWRITE);
                 ASSERT_TRUE(conn.ok());
                 // The triggers and count tables go first, so the row changes after them are
                 // recorded nowhere. With the lower schema number set, opening the restored file
                 // has to build the counts afresh from the rows; figures carried over from before
                 // would be wrong.
                 ASSERT_TRUE(conn->exec("DROP TRIGGER tr_folder_counts_insert; DROP TRIGGER tr_folder_counts_delete; "
                                        "DROP TRIGGER tr_folder_counts_update; DROP TABLE folder_counts; "
                                        "DROP TRIGGER tr_row_counts_contacts_insert; "
                                        "DROP TRIGGER tr_row_counts_contacts_delete; "
                                        "DROP TRIGGER tr_row_counts_ops_insert; DROP TRIGGER tr_row_counts_ops_delete; "
                                        "DROP TABLE row_counts; DELETE FROM messages WHERE seen=1; "
                                        "DELETE FROM contacts WHERE email LIKE 's%'; "
                                        "INSERT INTO ops(account_id,kind,folder_path,uid) VALUES(1,'seen','INBOX',9); "
                                        "PRAGMA user_version=2;")
                                 .ok())
                     << conn->error_text();
             }
             ASSERT_TRUE(stage_restore(old_backup, dir_.path()).ok());
             engine_.shared->db.reset();
             apply_pending_restore(dir_.path());
             reopen();
         }},
        {"new mail, a contact and an operation after the restore",
         [&] {
             // Shows that the counts keep following changes after the rebuild, not just that they
             // were right once. The account and folder ids still hold because the restored file
             // descends from this same store.
             std::vector<FetchedHeader> batch{fetched(40, false), fetched(41, true)};
             ASSERT_TRUE(store_fetched_headers(*engine_.shared, imap, inbox, "inbox", batch, 0, true).ok());
             ASSERT_TRUE(save_contact(db(), "later@corvid.bg", "Later", "", "", "").ok());
             queue_op(db(), imap.id, "seen", "INBOX", 40, "");
         }},
    };
    // The highest value seen is kept, because later steps remove mail, contacts and an account and
    // the final figures say little.
    int64_t most_messages = 0, most_unread_inbox = 0, most_contacts = 0, most_ops = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // A failed ASSERT inside a step leaves only that step's lambda, so the loop has to stop
        // here itself; the later steps rely on what this one should have done.
        if (HasFatalFailure()) return;
        // Kept in a variable so that the lock taken for it is released before the recount takes
        // its own.
        const Figures counts = kept(db());
        EXPECT_EQ(counts, recounted(db()));
        most_messages = std::max(most_messages, counts[2]);
        most_unread_inbox = std::max(most_unread_inbox, counts[4]);
        most_contacts = std::max(most_contacts, counts[5]);
        most_ops = std::max(most_ops, counts[6]);
    }
    // The changes did reach the figures.
    EXPECT_GE(most_messages, 20);
    EXPECT_GE(most_unread_inbox, 5);
    EXPECT_GE(most_contacts, 5);
    // Three operations are queued in one step and one is deleted before the figures are read,
    // which leaves two.
    EXPECT_GE(most_ops, 2);
}

}  // namespace
}  // namespace corvid
