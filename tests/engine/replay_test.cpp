// The replay of queued operations against a scripted server, for what a real
// server won't do on request: turning SELECT down for a while, and dropping
// the connection in the middle of a replay.
#include "engine/replay.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "imap/session.h"
#include "net/runtime.h"
#include "platform/data_dir.h"
#include "store/ops.h"
#include "support/engine_store_fixture.h"
#include "support/scripted_imap.h"
#include "support/temp_dir.h"

namespace corvid::test {
namespace {

class Replay : public EngineStoreTest {
protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        account_ = account(AccountKind::Imap, "replay@corvid.test");
    }

    // Replays the account's queue against the server; the replay's outcome.
    Result<void> replay(ScriptedImap &server) {
        Account a = account_;
        a.in_host = "127.0.0.1";
        a.in_port = server.port();
        a.in_sec = Security::None;
        a.username = "u";
        a.password = "p";
        auto shared = engine().shared;
        return rt_.block_on([](std::shared_ptr<EngineShared> shared, Account a) -> asio::awaitable<Result<void>> {
            auto session = co_await imap_connect(a);
            if (!session) co_return std::move(session).take_error();
            co_return co_await replay_ops(shared, *session, a, true, true);
        }(shared, a));
    }

    void queue(std::string_view kind, std::string_view folder, int64_t uid, std::string_view arg = "1") {
        queue_op(db(), account_.id, kind, folder, uid, arg);
    }
    std::vector<PendingOp> queued() { return list_ops(db(), account_.id); }

    Account account_;
    Runtime rt_;
};

std::string log_text() { return read_file(data_dir() / "corvidmail.log"); }

TEST_F(Replay, FolderRefusedForNowKeepsItsRowsWithoutHoldingUpTheRest) {
    ScriptedImap server([](const std::string &command) -> std::string {
        if (command == "SELECT \"Busy\"") return "NO [INUSE] mailbox in use, try later";
        if (command == "LIST \"\" \"Busy\"") return "* LIST () \"/\" Busy\r\nOK listed";
        if (command.starts_with("SELECT ")) return "* OK [UIDVALIDITY 1] ok\r\nOK [READ-WRITE] selected";
        return "OK done";
    });
    queue(op_kind::kSeen, "Busy", 3);
    queue(op_kind::kFlag, "Busy", 4);
    queue(op_kind::kFlag, "INBOX", 5);

    ASSERT_TRUE(replay(server).ok());
    // One SELECT for the refused folder in this pass, and the later folder's
    // operation still reaches the server.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"SELECT \"Busy\"", "LIST \"\" \"Busy\"", "SELECT \"INBOX\"",
                                                           "UID STORE 5 +FLAGS.SILENT (\\Flagged)"}));
    auto kept = queued();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].uid, 3);
    EXPECT_EQ(kept[0].attempts, 1);
    EXPECT_EQ(kept[1].attempts, 1);
    EXPECT_NE(log_text().find("op seen Busy 3: kept for a later try: no response: [INUSE] mailbox in use"),
              std::string::npos);

    // A folder that stays refused loses its rows after the bounded number of tries.
    for (int64_t i = 1; i < kMaxOpAttempts; ++i) ASSERT_TRUE(replay(server).ok());
    EXPECT_TRUE(queued().empty());
    EXPECT_NE(log_text().find(fmt::format("op flag Busy 4: dropped after {} attempts: no response: [INUSE]",
                                          kMaxOpAttempts)),
              std::string::npos);
}

TEST_F(Replay, FolderGoneForGoodDropsItsRowsAndTheRestGoesOn) {
    struct Case {
        const char *select;  // the answer to SELECT "Old"
        const char *list;    // the answer to LIST "" "Old"
        bool asks_list;
    };
    const Case cases[] = {
        {"NO [NONEXISTENT] no such mailbox", "OK listed", false},
        {"NO Mailbox doesn't exist: Old", "OK listed", true},
        {"NO Mailbox doesn't exist: Old", "* LIST (\\NonExistent) \"/\" Old\r\nOK listed", true},
        {"BAD what?", "OK listed", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.select);
        ScriptedImap server([&c](const std::string &command) -> std::string {
            if (command == "SELECT \"Old\"") return c.select;
            if (command.starts_with("LIST ")) return c.list;
            if (command.starts_with("SELECT ")) return "OK selected";
            return "OK done";
        });
        queue(op_kind::kSeen, "Old", 3);
        queue(op_kind::kSeen, "INBOX", 4);
        ASSERT_TRUE(replay(server).ok());
        EXPECT_TRUE(queued().empty());
        const auto commands = server.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST \"\" \"Old\""), c.asks_list ? 1 : 0);
        EXPECT_EQ(commands.back(), "UID STORE 4 +FLAGS.SILENT (\\Seen)");
    }
}

TEST_F(Replay, BrokenConnectionKeepsTheFailingRowAndLaterOnes) {
    int stores = 0;
    ScriptedImap server([&stores](const std::string &command) -> std::string {
        if (command.starts_with("SELECT ")) return "OK selected";
        if (command.starts_with("UID STORE ") && ++stores == 2) return "";
        return "OK done";
    });
    queue(op_kind::kSeen, "INBOX", 1);
    queue(op_kind::kSeen, "INBOX", 2, "0");
    queue(op_kind::kDelete, "INBOX", 3, "");

    auto r = replay(server);
    ASSERT_FALSE(r.ok());
    auto kept = queued();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].uid, 2);
    EXPECT_EQ(kept[1].uid, 3);
    // A broken connection is no failed attempt of the operation.
    EXPECT_EQ(kept[0].attempts, 0);
    EXPECT_EQ(server.commands().back(), "UID STORE 2 -FLAGS.SILENT (\\Seen)");
}

// The replay lock is one per account and data folder: a second taker waits,
// then gives up with a timeout while the first holds it; another account's
// lock is free, and without a lock folder nothing is taken.
TEST(ReplayLock, OnePerAccountAcrossTakers) {
    TempDir dir;
    EngineShared shared;
    shared.lock_folder = dir.path();
    Runtime rt;
    const auto take = [&](int64_t account_id) {
        return rt.block_on(take_replay_lock(shared, account_id, Millis(300)));
    };
    auto first = take(7);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value().has_value());
    const auto busy = take(7);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.kind(), ErrorKind::timeout);
    auto other = take(8);
    ASSERT_TRUE(other.ok() && other.value().has_value());
    first.value()->release();  // gives account 7's lock back
    auto again = take(7);
    ASSERT_TRUE(again.ok() && again.value().has_value());

    shared.lock_folder.clear();
    auto none = take(7);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
}

}  // namespace
}  // namespace corvid::test
