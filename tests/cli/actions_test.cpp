// The built companion's message actions without a reachable server: the
// error texts, the local columns, moves and deletions of local mail and of
// local-only copies in IMAP folders (which must move, never vanish), and a
// mark whose replay fails being kept queued with the error in the result.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The fixture fills a store with a local and an IMAP account and with three messages, one for each
// case the actions must tell apart: local mail, a copy in an IMAP folder that no server message
// matches, and a message the server holds. The tests run the built program on that data folder and
// then read the output, the rows and the queue back, through helpers that turn a failed lookup
// into 0 or -1. SetUp() makes accounts, then folders, then messages, since each step needs the ids
// of the one before.
class CliActions : public ::testing::Test, protected CliDataFolder {
protected:
    void SetUp() override {
        fs::create_directories(data());
        with_store([&](const DbLock &db) {
            // This object is saved twice with changed fields. The returned ids go to members and
            // not into a, so the second save adds an account instead of changing the first.
            Account a;
            a.kind = AccountKind::Local;
            a.email = "local@x.bg";
            local_ = save_account(db, a).value_or(0);
            // Nothing listens on port 1: every replay fails at once.
            a.kind = AccountKind::Imap;
            a.email = "imap@x.bg";
            a.in_host = "127.0.0.1";
            a.in_port = 1;
            a.in_sec = Security::None;
            imap_ = save_account(db, a).value_or(0);
            work_ = upsert_folder(db, local_, "Work", "Work", "/", "", false).value_or(0);
            // delete and spam are given no destination, so they depend on the folders marked
            // "trash" and "junk". Both accounts have a Trash, and a delete has to pick the one of
            // the message's own account.
            trash_ = upsert_folder(db, local_, "Trash", "Trash", "/", "trash", false).value_or(0);
            junk_ = upsert_folder(db, local_, "Junk", "Junk", "/", "junk", false).value_or(0);
            imap_inbox_ = upsert_folder(db, imap_, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
            imap_trash_ = upsert_folder(db, imap_, "Trash", "Trash", "/", "trash", false).value_or(0);
            imap_work_ = upsert_folder(db, imap_, "Work", "Work", "/", "", false).value_or(0);
            MessageSummary s;
            s.uid = 1;
            local_msg_ = insert_message(db, local_, work_, s, std::string_view("Subject: a\r\n\r\nx\r\n")).value_or(0);
            // In an IMAP folder a negative UID marks a copy that exists only in the store. The
            // next message, with UID 5 and no raw text, stands for one on the server.
            s.uid = -1;
            copy_ = insert_message(db, imap_, imap_inbox_, s, std::string_view("Subject: b\r\n\r\ny\r\n")).value_or(0);
            s.uid = 5;
            server_msg_ = insert_message(db, imap_, imap_inbox_, s, std::nullopt).value_or(0);
        });
    }
    // Returns 0 when the message has no row, which the tests read as deleted for good.
    int64_t folder_of(int64_t id) {
        int64_t f = 0;
        with_store([&](const DbLock &db) {
            const auto loc = message_location(db, id);
            f = loc ? loc->folder_id : 0;
        });
        return f;
    }
    // A column name cannot be a bound parameter, so it is pasted into the SQL text; pass literals
    // only. A missing row gives -1, apart from the 0 of a cleared flag.
    int64_t column(const char *name, int64_t id) {
        int64_t v = -1;
        with_store([&](const DbLock &db) {
            v = query_int(db, std::string("SELECT ") + name + " FROM messages WHERE id=?", id).value_or(-1);
        });
        return v;
    }
    int64_t queued_ops() {
        int64_t n = -1;
        with_store([&](const DbLock &db) { n = query_int(db, "SELECT COUNT(*) FROM ops").value_or(-1); });
        return n;
    }
    static std::string id(int64_t n) { return std::to_string(n); }

    int64_t local_ = 0, imap_ = 0, work_ = 0, trash_ = 0, junk_ = 0;
    int64_t imap_inbox_ = 0, imap_trash_ = 0, imap_work_ = 0;
    int64_t local_msg_ = 0, copy_ = 0, server_msg_ = 0;
};

TEST_F(CliActions, ErrorsEndTheRunWithoutReplayOrRefresh) {
    // A value that is not a number, as in --folder x, gets the same text as a missing one. --set
    // is tried one step past each end of 0..6, with 7 and -1. The unknown folder 9999 is reported
    // differently by message: the IMAP one gets "no such folder", the local one the text about
    // moving between accounts.
    const struct {
        Strings args;
        std::string message;
    } cases[] = {
        {{"mark", "--read"}, "дай поне едно ID на писмо"},
        {{"pin"}, "дай поне едно ID на писмо"},
        {{"mark", "1"}, "--read, --unread, --flag или --unflag"},
        {{"move", "1"}, "--folder ID"},
        {{"move", "1", "--folder", "x"}, "--folder ID"},
        {{"category", "1"}, "--set 0..6"},
        {{"category", "1", "--set", "7"}, "--set 0..6"},
        {{"category", "1", "--set=-1"}, "--set 0..6"},
        {{"move", id(server_msg_), "--folder", "9999"}, "няма такава папка"},
        {{"move", id(server_msg_), "--folder", id(work_)}, "преместване между акаунти — само от програмата"},
        {{"move", id(local_msg_), "--folder", id(imap_work_)}, "преместване между акаунти — само от програмата (влачене)"},
        {{"move", id(local_msg_), "--folder", "9999"}, "преместване между акаунти — само от програмата (влачене)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = run(c.args);
        // An error leaves standard output empty, so a script reading it does not take the message
        // for a result.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ГРЕШКА: " + c.message + "\n");
        EXPECT_EQ(r.status, 1);
    }
    // Checked after all the cases together: the refused commands leave no operation, no moved
    // message and no ipc.txt.
    EXPECT_EQ(queued_ops(), 0);
    EXPECT_EQ(folder_of(server_msg_), imap_inbox_);
    EXPECT_FALSE(fs::exists(data() / "ipc.txt"));
}

TEST_F(CliActions, CategoryAndPinAreLocalOnly) {
    // The id 404 has no row and is still counted: three ids give a count of 3 while two rows
    // change.
    const ProgramRun cat = run({"category", id(server_msg_), id(local_msg_), "404", "--set", "4", "--json"});
    ASSERT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.out, "{\n  \"count\": 3,\n  \"ok\": true\n}\n");
    EXPECT_EQ(column("category", server_msg_), 4);
    EXPECT_EQ(column("category", local_msg_), 4);
    EXPECT_EQ(run({"pin", id(server_msg_)}).out, "Готово: 1 писма\n");
    EXPECT_EQ(column("pinned", server_msg_), 1);
    EXPECT_EQ(run({"pin", id(server_msg_), "--off"}).status, 0);
    EXPECT_EQ(column("pinned", server_msg_), 0);
    // One of the messages is on an IMAP account, yet the category and the pin stay in the store
    // and queue nothing for its server.
    EXPECT_EQ(queued_ops(), 0);
    EXPECT_EQ(read_file(data() / "ipc.txt"), "refresh");
}

TEST_F(CliActions, LocalMailAndLocalOnlyCopiesMoveInTheStore) {
    // A local-only copy in an IMAP folder has no server message to move:
    // it moves here instead of being dropped, and nothing is queued.
    ASSERT_EQ(run({"move", id(copy_), "--folder", id(imap_work_)}).out, "Готово: 1 писма\n");
    EXPECT_EQ(folder_of(copy_), imap_work_);
    EXPECT_EQ(run({"delete", id(copy_)}).status, 0);
    EXPECT_EQ(folder_of(copy_), imap_trash_);
    // The same command now has another effect: the copy is already in Trash, so its row is
    // removed.
    EXPECT_EQ(run({"delete", id(copy_)}).status, 0);
    EXPECT_EQ(folder_of(copy_), 0) << "deleted for good from Trash";

    EXPECT_EQ(run({"move", id(local_msg_), "--folder", id(trash_)}).status, 0);
    EXPECT_EQ(folder_of(local_msg_), trash_);
    // Moved back out so that the next delete starts outside Trash and has to move the message
    // there.
    EXPECT_EQ(run({"move", id(local_msg_), "--folder", id(work_)}).status, 0);
    EXPECT_EQ(run({"delete", id(local_msg_)}).status, 0);
    EXPECT_EQ(folder_of(local_msg_), trash_);
    EXPECT_EQ(run({"delete", id(local_msg_), "--permanent"}).status, 0);
    EXPECT_EQ(folder_of(local_msg_), 0);
    EXPECT_EQ(queued_ops(), 0);
}

TEST_F(CliActions, SpamMovesLocalMailToJunk) {
    const ProgramRun r = run({"spam", id(local_msg_), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"moved\": 1,\n  \"ok\": true\n}\n");
    EXPECT_EQ(folder_of(local_msg_), junk_);
    // The message is already in Junk, so nothing moves. This number counts real moves, unlike the
    // count of category, which includes an id without a row.
    EXPECT_EQ(run({"spam", id(local_msg_)}).out, "В Спам: 0\n");
}

TEST_F(CliActions, FailedReplayIsReportedAndKeptQueued) {
    const ProgramRun r = run({"delete", id(server_msg_), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    // The delete counts as done although "ok" is false, because "ok" speaks for the replay on the
    // server.
    EXPECT_EQ(json["count"], 1);
    EXPECT_FALSE(json["ok"].get<bool>());
    ASSERT_EQ(json["errors"].size(), 1u);
    EXPECT_EQ(folder_of(server_msg_), 0) << "the row leaves the store at once";
    with_store([&](const DbLock &db) {
        // Joining the columns lets one comparison cover them all. A plain delete is queued as a
        // move to Trash, and the operation carries the source folder, the UID 5 and the
        // destination itself, because the message's row is already gone.
        EXPECT_EQ(query_text(db, "SELECT kind || ' ' || folder_path || ' ' || uid || ' ' || arg FROM ops"),
                  "move INBOX 5 Trash");
    });
    // The failed replay does not hold back the refresh, as the store has changed anyway.
    EXPECT_EQ(read_file(data() / "ipc.txt"), "refresh");
}

}  // namespace
}  // namespace corvid::test
