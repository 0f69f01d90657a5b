// The replay of queued operations against the private Dovecot: every kind
// reaches the server and empties the queue, the server without MOVE and
// UIDPLUS gets the copy, \Deleted and EXPUNGE fallbacks, and operations for
// a vanished or renumbered folder are dropped instead of applied.
#include "engine/replay.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/data_dir.h"
#include "store/folders.h"
#include "store/ops.h"
#include "store/schema.h"
#include "support/live_suite.h"
#include "support/store_ids.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

class ReplayLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() {
        start_servers(false, "rita", "rita-pass");
        limited_ = new test::MailServers(false, test::DovecotVariant{.limited = true});
    }
    static void TearDownTestSuite() {
        delete limited_;
        limited_ = nullptr;
        LiveSuite::TearDownTestSuite();
    }
    void SetUp() override {
        LiveSuite::SetUp();
        ASSERT_TRUE(limited_->ok()) << limited_->error();
        auto conn = open_store(":memory:");
        ASSERT_TRUE(conn.ok());
        shared_ = std::make_shared<EngineShared>();
        shared_->db = std::make_shared<Db>(std::move(conn).value());
    }

    // A fresh user with `count` messages in INBOX (uids 1 to count).
    Account user(test::MailServers &servers, const std::string &login, int count) {
        servers.add_user(login, "pw");
        for (int i = 1; i <= count; ++i)
            EXPECT_TRUE(servers.save_message(login, "INBOX", fmt::format("Subject: m{}\r\n\r\nbody {}\r\n", i, i)));
        Account a = servers.account(login, "pw", AccountKind::Imap, Security::None, Security::None);
        a.id = 1;
        return a;
    }

    void queue(std::string_view kind, std::string_view folder, int64_t uid, std::string_view arg = "1") {
        queue_op(shared_->db->lock(), 1, kind, folder, uid, arg);
    }
    size_t queued() { return list_ops(shared_->db->lock(), 1).size(); }

    // Connects, reads the capabilities and replays the queue.
    Result<void> replay(const Account &a) {
        return rt_.block_on([](std::shared_ptr<EngineShared> shared, Account a) -> asio::awaitable<Result<void>> {
            CORVID_CO_TRY(ImapSession session, co_await imap_connect(a));
            CORVID_CO_TRY(ImapCapabilities caps, co_await imap_capability(session));
            auto r = co_await replay_ops(shared, session, a, has_move(caps), has_uidplus(caps));
            co_await imap_logout(session);
            co_return r;
        }(shared_, a));
    }

    static std::string flags(test::MailServers &servers, const std::string &login, const std::string &mailbox,
                             uint32_t uid) {
        std::string out;
        servers.doveadm(fmt::format("fetch -u {} flags mailbox {} uid {}", login, mailbox, uid), &out);
        return out;
    }

    std::shared_ptr<EngineShared> shared_;
    static inline test::MailServers *limited_ = nullptr;
};

TEST_F(ReplayLive, EveryKindReachesTheServerWithAndWithoutMoveAndUidplus) {
    struct Case {
        test::MailServers *servers;
        const char *login;
        // What becomes of a message that another client marked \Deleted: a
        // UID EXPUNGE leaves it, a plain EXPUNGE removes it too.
        std::vector<uint32_t> inbox_after;
    };
    const Case cases[] = {
        {servers_, "full", {1, 2, 3, 6}},
        {limited_, "limited", {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login);
        Account a = user(*c.servers, c.login, 6);
        const std::string archive = c.servers->mailbox("Archive");
        ASSERT_TRUE(c.servers->add_flags(c.login, "INBOX", 2, "\\Seen"));
        ASSERT_TRUE(c.servers->add_flags(c.login, "INBOX", 6, "\\Deleted"));
        queue(op_kind::kSeen, "INBOX", 1, "1");
        queue(op_kind::kSeen, "INBOX", 2, "0");
        queue(op_kind::kFlag, "INBOX", 2, "1");
        queue(op_kind::kAnswered, "INBOX", 3, "1");
        queue(op_kind::kDelete, "INBOX", 4, "");
        queue(op_kind::kMove, "INBOX", 5, archive);
        // A change of folder: INBOX is expunged before the next SELECT, which
        // finds the moved message as uid 1 of the fresh Archive.
        queue(op_kind::kFlag, archive, 1, "1");

        auto r = replay(a);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(queued(), 0u);
        EXPECT_NE(flags(*c.servers, c.login, "INBOX", 1).find("\\Seen"), std::string::npos);
        const std::string two = flags(*c.servers, c.login, "INBOX", 2);
        EXPECT_EQ(two.find("\\Seen"), std::string::npos) << two;
        EXPECT_NE(two.find("\\Flagged"), std::string::npos) << two;
        EXPECT_NE(flags(*c.servers, c.login, "INBOX", 3).find("\\Answered"), std::string::npos);
        EXPECT_EQ(c.servers->uids(c.login, "INBOX"), c.inbox_after);
        EXPECT_EQ(c.servers->uids(c.login, archive), std::vector<uint32_t>{1});
        EXPECT_NE(flags(*c.servers, c.login, archive, 1).find("\\Flagged"), std::string::npos);
    }
}

TEST_F(ReplayLive, VanishedAndRenumberedFoldersDropTheirOperations) {
    Account a = user(*servers_, "gone", 2);
    ASSERT_TRUE(servers_->create_mailbox("gone", "Old"));
    ASSERT_TRUE(servers_->create_mailbox("gone", "Renumbered"));
    ASSERT_TRUE(servers_->save_message("gone", "Renumbered", "Subject: before\r\n\r\nx\r\n"));
    const uint32_t validity = servers_->uidvalidity("gone", "Renumbered");
    ASSERT_NE(validity, 0u);
    {
        auto lock = shared_->db->lock();
        const int64_t folder = test::id_or_zero(upsert_folder(lock, 1, "Renumbered", "Renumbered", "/", "", false));
        ASSERT_NE(folder, 0);
        ASSERT_TRUE(set_folder_uidvalidity(lock, folder, validity).ok());
    }
    queue(op_kind::kSeen, "Old", 1, "1");
    queue(op_kind::kDelete, "Renumbered", 1, "");
    queue(op_kind::kFlag, "INBOX", 1, "1");

    // The server loses one folder and renumbers the other: uid 1 is now
    // another message, which the queued delete must not touch.
    ASSERT_TRUE(servers_->delete_mailbox("gone", "Old"));
    ASSERT_TRUE(servers_->delete_mailbox("gone", "Renumbered"));
    // Dovecot takes a new folder's UIDVALIDITY from the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(servers_->create_mailbox("gone", "Renumbered"));
    ASSERT_TRUE(servers_->save_message("gone", "Renumbered", "Subject: after\r\n\r\ny\r\n"));
    ASSERT_NE(servers_->uidvalidity("gone", "Renumbered"), validity);

    auto r = replay(a);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(servers_->uids("gone", "Renumbered"), std::vector<uint32_t>{1});
    EXPECT_EQ(flags(*servers_, "gone", "Renumbered", 1).find("\\Deleted"), std::string::npos);
    EXPECT_NE(flags(*servers_, "gone", "INBOX", 1).find("\\Flagged"), std::string::npos);
    const std::string log = test::read_file(data_dir() / "corvidmail.log");
    EXPECT_NE(log.find("op seen Old 1: no response: "), std::string::npos) << log;
    EXPECT_NE(log.find("op delete Renumbered 1: not applied: UIDVALIDITY is now"), std::string::npos) << log;
}

}  // namespace
}  // namespace corvid
