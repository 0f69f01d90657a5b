// Covers the message state operations against the private Dovecot: marks and
// deletions reach the server through the flush and empty the queue, offline
// mode keeps them queued until the next flush online, moves within an
// account and into the local account and another IMAP account, a refused
// APPEND that keeps its source, and archiving into a folder made on first use.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive.h"
#include "engine/flush.h"
#include "engine/message_ops.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/ops.h"
#include "support/live_suite.h"
#include "support/store_ids.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

class MessageOpsLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(false, "nobody", "nobody-pass"); }

    void SetUp() override {
        LiveSuite::SetUp();
        auto started = start_engine_in(dir_.path(), {});
        ASSERT_TRUE(started.ok()) << started.error();
        started_.emplace(std::move(started).value());
    }
    void TearDown() override {
        started_.reset();
        LiveSuite::TearDown();
    }

    Engine &engine() { return started_->engine; }
    DbLock db() { return engine().shared->db->lock(); }

    // A fresh server user with `count` messages in INBOX (uids 1 to count),
    // saved as an IMAP account with a worker.
    Account user(const std::string &login, int count) {
        servers_->add_user(login, "pw");
        for (int i = 1; i <= count; ++i)
            EXPECT_TRUE(servers_->save_message(
                login, "INBOX", fmt::format("Subject: m{}\r\nFrom: a@corvid.test\r\n\r\nbody {}\r\n", i, i)));
        Account a = servers_->account(login, "pw", AccountKind::Imap, Security::None, Security::None);
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        std::lock_guard lock(engine().workers->mutex);
        engine().workers->workers[a.id];
        return a;
    }
    // The folder's row, with the server's UIDVALIDITY for a server folder.
    int64_t folder(const Account &a, const std::string &path, std::string_view role, const std::string &login = {}) {
        const int64_t id = test::id_or_zero(upsert_folder(db(), a.id, path, path, "/", role, false));
        EXPECT_NE(id, 0);
        if (!login.empty()) {
            EXPECT_TRUE(set_folder_uidvalidity(db(), id, servers_->uidvalidity(login, path)).ok());
        }
        return id;
    }
    // A header row without a body, as the folder sync stores it.
    int64_t row(const Account &a, int64_t folder_id, int64_t uid) {
        MessageSummary s;
        s.uid = uid;
        s.subject = fmt::format("m{}", uid);
        const int64_t id = test::id_or_zero(insert_message(db(), a.id, folder_id, s, std::nullopt));
        EXPECT_GT(id, 0);
        return id;
    }
    size_t queued(const Account &a) { return list_ops(db(), a.id).size(); }
    std::string flags(const std::string &login, const std::string &mailbox, uint32_t uid) {
        std::string out;
        servers_->doveadm(fmt::format("fetch -u {} flags mailbox {} uid {}", login, mailbox, uid), &out);
        return out;
    }
    static bool eventually(const std::function<bool()> &done) {
        for (auto until = Clock::now() + 30s; Clock::now() < until; std::this_thread::sleep_for(50ms))
            if (done()) return true;
        return done();
    }
    // Runs what the account's next pass would replay first.
    void replay_now(const Account &a) {
        engine().runtime->block_on(flush_ops_task(engine().shared, AccountSyncLock::create(), a.id));
    }
    // The notices and errors sent until the "Moved between accounts:" notice.
    std::vector<std::string> notices_until_moved() {
        std::vector<std::string> out;
        while (auto e = started_->events.wait_one(30s)) {
            if (auto *info = std::get_if<event::Info>(&*e)) out.push_back(info->text);
            if (auto *error = std::get_if<event::Error>(&*e)) out.push_back("error: " + error->text);
            if (!out.empty() && out.back().starts_with("Moved between accounts:")) break;
        }
        return out;
    }

    test::TempDir dir_;
    std::optional<StartedEngine> started_;
};

TEST_F(MessageOpsLive, MarksAndDeletionsReachTheServerWithTheFlush) {
    const Account a = user("marker", 5);
    const int64_t inbox = folder(a, "INBOX", "inbox", "marker");
    folder(a, "Trash", "trash", "marker");
    std::vector<int64_t> ids;
    for (int uid = 1; uid <= 5; ++uid) ids.push_back(row(a, inbox, uid));

    set_messages_flag(engine(), std::vector<int64_t>{ids[0], ids[1], ids[2]}, "seen", true);
    ASSERT_TRUE(eventually([&] { return queued(a) == 0; }));
    for (uint32_t uid = 1; uid <= 3; ++uid) EXPECT_NE(flags("marker", "INBOX", uid).find("\\Seen"), std::string::npos);
    EXPECT_EQ(flags("marker", "INBOX", 4).find("\\Seen"), std::string::npos);

    delete_messages(engine(), std::vector<int64_t>{ids[3]}, false);
    ASSERT_TRUE(eventually([&] { return queued(a) == 0; }));
    EXPECT_EQ(servers_->uids("marker", "INBOX"), (std::vector<uint32_t>{1, 2, 3, 5}));
    EXPECT_EQ(servers_->uids("marker", "Trash").size(), 1u) << "an ordinary delete goes to the server's Trash";

    delete_messages(engine(), std::vector<int64_t>{ids[4]}, true);
    ASSERT_TRUE(eventually([&] { return queued(a) == 0; }));
    EXPECT_EQ(servers_->uids("marker", "INBOX"), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(servers_->uids("marker", "Trash").size(), 1u) << "a permanent delete is expunged, not moved";
}

TEST_F(MessageOpsLive, OfflineKeepsTheQueueUntilAFlushOnline) {
    const Account a = user("offline", 1);
    const int64_t inbox = folder(a, "INBOX", "inbox", "offline");
    const int64_t id = row(a, inbox, 1);
    Settings settings = engine().shared->settings->get();
    settings.offline = true;
    apply_settings(engine(), settings);

    set_messages_flag(engine(), std::vector<int64_t>{id}, "flag", true);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(queued(a), 1u);
    EXPECT_EQ(flags("offline", "INBOX", 1).find("\\Flagged"), std::string::npos);

    settings.offline = false;
    apply_settings(engine(), settings);
    flush_ops(engine(), std::vector<int64_t>{a.id});
    ASSERT_TRUE(eventually([&] { return queued(a) == 0; }));
    EXPECT_NE(flags("offline", "INBOX", 1).find("\\Flagged"), std::string::npos);
}

TEST_F(MessageOpsLive, MovesWithinAnAccountIntoTheLocalAccountAndIntoAnotherImapAccount) {
    const Account a = user("mover", 4);
    ASSERT_TRUE(servers_->create_mailbox("mover", "Work"));
    const int64_t inbox = folder(a, "INBOX", "inbox", "mover");
    const int64_t work = folder(a, "Work", "", "mover");
    std::vector<int64_t> ids;
    for (int uid = 1; uid <= 4; ++uid) ids.push_back(row(a, inbox, uid));

    // Within the account: queued, replayed by the next pass.
    move_messages(engine(), std::vector<int64_t>{ids[0]}, work);
    EXPECT_EQ(queued(a), 1u);
    replay_now(a);
    EXPECT_EQ(queued(a), 0u);
    EXPECT_EQ(servers_->uids("mover", "Work").size(), 1u);

    // Into the local account: the body is fetched from the server, stored
    // with the copy, and the source deleted there.
    const int64_t local = test::id_or_zero(ensure_local_account(db()));
    const int64_t local_inbox = test::id_or_zero(upsert_folder(db(), local, "Inbox", "Inbox", "/", "inbox", false));
    move_messages(engine(), std::vector<int64_t>{ids[1]}, local_inbox);
    EXPECT_EQ(notices_until_moved(), std::vector<std::string>{"Moved between accounts: 1"});
    const auto copy = query_int(db(), "SELECT id FROM messages WHERE folder_id=?", local_inbox);
    ASSERT_TRUE(copy);
    const auto body = load_body(db(), *copy);
    ASSERT_TRUE(body);
    EXPECT_NE(body->find("body 2"), std::string::npos);
    EXPECT_EQ(query_text(db(), "SELECT subject FROM messages WHERE id=?", *copy).value_or(""), "m2");

    // Into another IMAP account: APPEND there, then the source goes.
    const Account b = user("receiver", 0);
    const int64_t b_inbox = folder(b, "INBOX", "inbox", "receiver");
    move_messages(engine(), std::vector<int64_t>{ids[2]}, b_inbox);
    EXPECT_EQ(notices_until_moved(), std::vector<std::string>{"Moved between accounts: 1"});
    ASSERT_EQ(servers_->uids("receiver", "INBOX"), std::vector<uint32_t>{1});
    EXPECT_NE(flags("receiver", "INBOX", 1).find("\\Seen"), std::string::npos);
    EXPECT_EQ(query_int(db(), "SELECT COUNT(*) FROM messages WHERE folder_id=?", b_inbox).value_or(-1), 0)
        << "the target shows it after its own next sync";

    // An APPEND the server refuses keeps the source.
    const int64_t missing = folder(b, "Missing", "");
    move_messages(engine(), std::vector<int64_t>{ids[3]}, missing);
    const auto told = notices_until_moved();
    ASSERT_EQ(told.size(), 2u) << ::testing::PrintToString(told);
    EXPECT_TRUE(told[0].starts_with("error: ")) << told[0];
    EXPECT_EQ(told[1], "Moved between accounts: 0");
    EXPECT_TRUE(message_location(db(), ids[3]));

    EXPECT_EQ(queued(a), 2u) << "a delete for each message that reached its target";
    replay_now(a);
    EXPECT_EQ(servers_->uids("mover", "INBOX"), std::vector<uint32_t>{4});
}

TEST_F(MessageOpsLive, ArchivingMakesTheArchiveFolderOnFirstUseAndMovesThere) {
    const Account a = user("archiver", 3);
    const int64_t inbox = folder(a, "INBOX", "inbox", "archiver");
    const std::vector<int64_t> ids{row(a, inbox, 1), row(a, inbox, 3)};

    archive_messages(engine(), ids);
    ASSERT_TRUE(eventually([&] { return queued(a) == 2; }));
    const auto archive = find_folder_by_role(db(), a.id, "archive");
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->second, "Archive");
    std::string listed;
    servers_->doveadm("mailbox list -u archiver", &listed);
    EXPECT_NE(listed.find("Archive"), std::string::npos) << listed;

    replay_now(a);
    EXPECT_EQ(queued(a), 0u);
    EXPECT_EQ(servers_->uids("archiver", "Archive").size(), 2u);
    EXPECT_EQ(servers_->uids("archiver", "INBOX"), std::vector<uint32_t>{2});
}

TEST_F(MessageOpsLive, AnArchiveFolderTheServerHasButTheStoreDoesNotKnowIsUsed) {
    // The server refuses CREATE for a folder it has; the messages go there
    // all the same instead of staying put with an error.
    const Account a = user("rearchiver", 2);
    ASSERT_TRUE(servers_->create_mailbox("rearchiver", "Archive"));
    ASSERT_TRUE(servers_->save_message("rearchiver", "Archive", "Subject: old\r\n\r\nold\r\n"));
    const int64_t inbox = folder(a, "INBOX", "inbox", "rearchiver");
    archive_messages(engine(), std::vector<int64_t>{row(a, inbox, 2)});
    ASSERT_TRUE(eventually([&] { return queued(a) == 1; }));
    replay_now(a);
    EXPECT_EQ(servers_->uids("rearchiver", "Archive").size(), 2u);
    EXPECT_EQ(servers_->uids("rearchiver", "INBOX"), std::vector<uint32_t>{1});
    for (const auto &e : started_->events.drain()) EXPECT_FALSE(std::holds_alternative<event::Error>(e));
}

}  // namespace
}  // namespace corvid
