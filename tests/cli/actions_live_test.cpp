// The built companion's message actions and sync against the private
// Dovecot: a mark reaches the server at once, a delete lands in the server's
// Trash or is expunged for good, and with the server gone the result lists
// the error, the run still succeeds and the operation stays queued; sync
// reports each enabled account's pass, a failed login included.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/program.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/ops.h"
#include "store/schema.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

// The tests plant mail on a live IMAP server, run the built program on a local store that knows
// the account, and then compare its output, the server's mailbox and the store's rows. One server
// is shared by the suite, so the tests that use it have a login each, while the fixture object
// with its data folder helper is made anew for each test. user() has to run before
// server_message(), which inserts its row into the Inbox that user() recorded.
const std::string kRaw = "From: x@corvid.test\r\nSubject: Act on me\r\n\r\nbody\r\n";

class CliActionsLive : public ::testing::Test, protected CliDataFolder {
protected:
    // Users are added only if the server started; a failed start is reported by SetUp() in each
    // test.
    static void SetUpTestSuite() {
        servers_ = new MailServers(false);
        if (servers_->ok())
            for (const char *login : {"mira", "dora", "sid"}) servers_->add_user(login, "pw");
    }
    static void TearDownTestSuite() {
        delete servers_;
        servers_ = nullptr;
    }
    // A fatal failure here keeps GoogleTest from running the test body, so the tests use servers_
    // without checking it again.
    void SetUp() override {
        ASSERT_TRUE(servers_->ok()) << servers_->error();
        fs::create_directories(data());
    }
    // Stores the account of `login` on `servers` with its Inbox and Trash.
    Account user(const MailServers &servers, const std::string &login) {
        Account a = servers.account(login, "pw", AccountKind::Imap, Security::None, Security::None);
        with_store([&](const DbLock &db) {
            a.id = save_account(db, a).value_or(0);
            // Each call overwrites inbox_, so server_message() files its rows under the account
            // made last.
            inbox_ = upsert_folder(db, a.id, "INBOX", "INBOX", "/", "inbox", false).value_or(0);
            (void)upsert_folder(db, a.id, servers.mailbox("Trash"), "Trash", "/", "trash", false);
        });
        return a;
    }
    // Puts a message into the server's INBOX and its header row into the store.
    int64_t server_message(const MailServers &servers, const Account &a, const std::string &login) {
        // The listings before and after show that exactly one message was added. The last UID is
        // then taken as the new one, which relies on the list being in ascending order.
        const auto before = servers.uids(login, "INBOX");
        EXPECT_TRUE(servers.save_message(login, "INBOX", kRaw));
        const auto after = servers.uids(login, "INBOX");
        EXPECT_EQ(after.size(), before.size() + 1);
        int64_t id = 0;
        with_store([&](const DbLock &db) {
            MessageSummary s;
            s.uid = after.back();
            // No raw text is passed: the row is tied to the server's message by its UID.
            id = insert_message(db, a.id, inbox_, s, std::nullopt).value_or(0);
        });
        return id;
    }
    // Asks the server and not the store. The result is the text doveadm printed, so callers search
    // it for a flag name instead of comparing it whole.
    std::string flags(const std::string &login, uint32_t uid) const {
        std::string out;
        servers_->doveadm(fmt::format("fetch -u {} flags mailbox INBOX uid {}", login, uid), &out);
        return out;
    }
    // A failed query gives -1, which cannot be mistaken for an empty queue.
    int64_t queued_ops() {
        int64_t n = -1;
        with_store([&](const DbLock &db) { n = query_int(db, "SELECT COUNT(*) FROM ops").value_or(-1); });
        return n;
    }

    static inline MailServers *servers_ = nullptr;
    int64_t inbox_ = 0;
};

TEST_F(CliActionsLive, MarkReadReachesTheServerAtOnce) {
    const Account a = user(*servers_, "mira");
    const int64_t id = server_message(*servers_, a, "mira");
    // Two numbers name the same message: the program's commands take the store's row id, while the
    // server is asked by UID.
    const uint32_t uid = servers_->uids("mira", "INBOX").back();

    const ProgramRun r = run({"mark", std::to_string(id), "--read", "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Compared as text and not parsed, so the indentation, the key order and the final newline are
    // held too.
    EXPECT_EQ(r.out, "{\n  \"count\": 1,\n  \"errors\": [],\n  \"ok\": true\n}\n");
    EXPECT_NE(flags("mira", uid).find("\\Seen"), std::string::npos) << flags("mira", uid);
    EXPECT_EQ(queued_ops(), 0);
    // The store's column has to change along with the server's flag, with no sync in between.
    with_store([&](const DbLock &db) { EXPECT_EQ(query_int(db, "SELECT seen FROM messages WHERE id=?", id), 1); });
    EXPECT_EQ(read_file(data() / "ipc.txt"), "refresh");

    const ProgramRun flagged = run({"mark", std::to_string(id), "--flag"});
    ASSERT_EQ(flagged.status, 0) << flagged.err;
    EXPECT_EQ(flagged.out, "Готово: 1 писма\n");
    EXPECT_NE(flags("mira", uid).find("\\Flagged"), std::string::npos) << flags("mira", uid);
}

TEST_F(CliActionsLive, DeleteGoesToTrashAndPermanentExpunges) {
    const Account a = user(*servers_, "dora");
    (void)servers_->create_mailbox("dora", servers_->mailbox("Trash"));  // unless the server made it
    // Both messages are uploaded first, so the Inbox count goes from 2 to 1 to 0 over the two
    // deletes.
    const int64_t first = server_message(*servers_, a, "dora");
    const int64_t second = server_message(*servers_, a, "dora");

    const ProgramRun trashed = run({"delete", std::to_string(first), "--json"});
    ASSERT_EQ(trashed.status, 0) << trashed.out << trashed.err;
    EXPECT_TRUE(nlohmann::json::parse(trashed.out)["ok"].get<bool>()) << trashed.out;
    EXPECT_EQ(servers_->uids("dora", "INBOX").size(), 1u);
    // One message fewer in the Inbox and one in Trash together show a move, not a copy and not an
    // expunge.
    EXPECT_EQ(servers_->uids("dora", servers_->mailbox("Trash")).size(), 1u);

    const ProgramRun gone = run({"delete", std::to_string(second), "--permanent", "--json"});
    ASSERT_EQ(gone.status, 0) << gone.out << gone.err;
    EXPECT_TRUE(nlohmann::json::parse(gone.out)["ok"].get<bool>()) << gone.out;
    EXPECT_TRUE(servers_->uids("dora", "INBOX").empty());
    // Still one: a permanent delete must not pass through Trash.
    EXPECT_EQ(servers_->uids("dora", servers_->mailbox("Trash")).size(), 1u);
    EXPECT_EQ(queued_ops(), 0);
    with_store([&](const DbLock &db) {
        // The trashed message has no row left either, although the server still holds it.
        EXPECT_FALSE(message_location(db, first));
        EXPECT_FALSE(message_location(db, second));
    });
}

TEST_F(CliActionsLive, StoppedServerKeepsTheOperation) {
    // Declared outside the block because the row id has to outlive the server.
    int64_t id = 0;
    {
        // A server of this test alone, stopped before the command runs.
        MailServers gone(false);
        ASSERT_TRUE(gone.ok()) << gone.error();
        gone.add_user("nell", "pw");
        const Account a = user(gone, "nell");
        id = server_message(gone, a, "nell");
    }
    // The block has ended, so the stored account points to a server that is gone and the replay
    // cannot connect.
    const ProgramRun r = run({"mark", std::to_string(id), "--read", "--json"});
    // The exit status stays 0 because the mark was made locally; only "ok" and "errors" tell that
    // the server did not get it.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_FALSE(json["ok"].get<bool>());
    EXPECT_EQ(json["count"], 1);
    ASSERT_EQ(json["errors"].size(), 1u) << r.out;
    EXPECT_FALSE(json["errors"][0].get<std::string>().empty());
    EXPECT_EQ(queued_ops(), 1);
    // The local change is kept and not rolled back when the replay fails.
    with_store([&](const DbLock &db) { EXPECT_EQ(query_int(db, "SELECT seen FROM messages WHERE id=?", id), 1); });

    // Text mode does not show the error.
    const ProgramRun text = run({"mark", std::to_string(id), "--unread"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "Готово: 1 писма\n");
    // The opposite mark neither replaces nor cancels the first one: one operation was waiting, and
    // now there are two.
    EXPECT_EQ(queued_ops(), 2);
}

TEST_F(CliActionsLive, SyncReportsEachAccountAndSignalsRefresh) {
    const Account good = user(*servers_, "sid");
    // The message is put on the server only, with no row in the store, so it can be counted below
    // only if sync fetched it.
    ASSERT_TRUE(servers_->save_message("sid", "INBOX", kRaw));
    Account wrong = servers_->account("sid", "not the password", AccountKind::Imap, Security::None, Security::None);
    wrong.email = "wrong@corvid.test";
    // Copied before wrong gets its id, so the disabled account does not carry that id into its own
    // save.
    Account off = wrong;
    off.email = "off@corvid.test";
    off.enabled = false;
    with_store([&](const DbLock &db) {
        wrong.id = save_account(db, wrong).value_or(0);
        off.id = save_account(db, off).value_or(0);
    });

    const ProgramRun r = run({"sync", "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto json = nlohmann::json::parse(r.out);
    // Three accounts are stored and two are reported: the disabled one gets no entry, not even an
    // error.
    ASSERT_EQ(json["results"].size(), 2u) << r.out;
    EXPECT_EQ(json["results"][0], (nlohmann::json{{"account", good.email}, {"error", nullptr}, {"ok", true}}));
    EXPECT_EQ(json["results"][1]["account"], "wrong@corvid.test");
    EXPECT_FALSE(json["results"][1]["ok"].get<bool>());
    const std::string login_text = json["results"][1]["error"];
    EXPECT_TRUE(login_text.starts_with("Входът е отказан: ")) << login_text;
    EXPECT_EQ(json["new_unread"], 1);
    EXPECT_EQ(json["unread_inbox"], 1);
    EXPECT_EQ(read_file(data() / "ipc.txt"), "refresh");
    with_store([&](const DbLock &db) {
        // The error kept with the account has to be the very text that was reported, so both
        // places tell the user the same.
        EXPECT_EQ(query_text(db, "SELECT last_error FROM accounts WHERE id=?", wrong.id), login_text);
        EXPECT_GT(query_int(db, "SELECT last_sync FROM accounts WHERE id=?", good.id).value_or(0), 0);
        // The row is looked for in the folder that user() made beforehand, so sync must have
        // filled that folder and not created a second Inbox.
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM messages WHERE folder_id=?", inbox_), 1);
    });

    // Text mode: one compact line per account, then the unread count.
    const ProgramRun text = run({"sync", "--account", std::to_string(good.id)});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "{\"account\":\"" + good.email + "\",\"error\":null,\"ok\":true}\n"
                        "Непрочетени във входящи: 1\n");
    // Naming the disabled account by id does not sync it. The list of results is empty and leaves
    // a blank line, while the unread count still includes the other account's message.
    EXPECT_EQ(run({"sync", "--account", std::to_string(off.id)}).out, "\nНепрочетени във входящи: 1\n");
}

}  // namespace
}  // namespace corvid::test
