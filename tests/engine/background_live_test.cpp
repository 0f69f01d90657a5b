// Covers account workers against the private Dovecot: a POP3 account with a
// wrong password gets a last_error that shows "PASS ***" and no password
// (neither does the log) until the password is fixed; a message saved into
// an IMAP INBOX wakes the runner through IDLE; stopping a worker closes its
// IDLE connection; a server without IDLE ends the watcher quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/background.h"
#include "platform/data_dir.h"
#include "store/log.h"
#include "support/live_suite.h"
#include "support/mail_servers.h"
#include "support/temp_dir.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

std::string log_text() {
    std::ifstream in(data_dir() / "corvidmail.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_for(const std::function<bool()> &done, Millis limit = 15s) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

asio::awaitable<Result<void>> counted_pass(std::shared_ptr<std::atomic<int>> passes) {
    ++*passes;
    co_return ok();
}

SyncRunnerConfig counting(const std::shared_ptr<std::atomic<int>> &passes) {
    SyncRunnerConfig c = default_sync_runner_config();
    c.imap = [passes](std::shared_ptr<EngineShared>, Account) { return counted_pass(passes); };
    c.minute = 3600s;  // only the first pass and wake-ups
    return c;
}

class BackgroundLive : public test::LiveSuite {
protected:
    static void SetUpTestSuite() { start_servers(false, "lee", "lee-pw"); }

    void SetUp() override {
        LiveSuite::SetUp();
        auto started = start_engine_in(dir_.path(), {});
        ASSERT_TRUE(started.ok()) << started.error();
        started_ = std::make_unique<StartedEngine>(std::move(*started));
    }
    void TearDown() override {
        started_.reset();
        LiveSuite::TearDown();
    }
    Engine &engine() { return started_->engine; }

    Account saved(const std::string &login, AccountKind kind, const std::string &password) {
        servers_->add_user(login, login + "-pw");
        Account a = servers_->account(login, password, kind, Security::Tls, Security::Tls);
        a.enabled = true;
        a.interval_min = 60;
        auto id = save_account(engine().shared->db->lock(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }

    // The user's open IMAP connections as Dovecot counts them.
    int imap_connections(const std::string &login) {
        std::string out;
        if (servers_->doveadm("who", &out) != 0) return -1;
        int count = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string user, proto;
            int n = 0;
            if (words >> user >> n >> proto && user.starts_with(login) && proto == "imap") count += n;
        }
        return count;
    }

    // Waits for the end of a pass of the account: true when its events came
    // in their order (running, done, accounts, folders, messages).
    bool pass_ended(int64_t id) {
        std::vector<std::string> names;
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until) {
            auto e = started_->events.wait_one(1s);
            if (!e) continue;
            if (const auto *r = std::get_if<event::SyncRunning>(&*e); r && r->account_id == id)
                names.push_back(r->running ? "running" : "done");
            else if (!names.empty() && std::holds_alternative<event::AccountsChanged>(*e))
                names.push_back("accounts");
            else if (!names.empty() && std::holds_alternative<event::FoldersChanged>(*e))
                names.push_back("folders");
            else if (!names.empty() && std::holds_alternative<event::MessagesChanged>(*e))
                names.push_back("messages");
            if (names.size() >= 2 && names[names.size() - 2] == "folders" && names.back() == "messages" &&
                std::find(names.begin(), names.end(), "done") != names.end())
                break;
        }
        // A POP3 pass tells of changed folders itself; the runner's own
        // events follow the end of the pass.
        const auto done = std::find(names.begin(), names.end(), "done");
        const std::vector<std::string> tail(done, names.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"done", "accounts", "folders", "messages"}));
        return !names.empty() && names.front() == "running" && done != names.end();
    }

    test::TempDir dir_;
    std::unique_ptr<StartedEngine> started_;
};

TEST_F(BackgroundLive, AWrongPop3PasswordIsStoredWithoutThePassword) {
    Account a = saved("moe", AccountKind::Pop3, "Wrong-Secret-77");
    start_account_worker(engine(), a.id);
    ASSERT_TRUE(pass_ended(a.id));
    auto stored = load_account(engine().shared->db->lock(), a.id);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->last_error.find("PASS ***"), std::string::npos) << stored->last_error;
    EXPECT_EQ(stored->last_error.find("Wrong-Secret-77"), std::string::npos) << stored->last_error;
    const std::string log = log_text();
    EXPECT_NE(log.find("sync " + a.email + ": "), std::string::npos);
    EXPECT_EQ(log.find("Wrong-Secret-77"), std::string::npos);

    a.password = "moe-pw";
    ASSERT_TRUE(save_account(engine().shared->db->lock(), a).ok());
    wake_account(engine(), a.id);
    ASSERT_TRUE(pass_ended(a.id));
    stored = load_account(engine().shared->db->lock(), a.id);
    EXPECT_EQ(stored->last_error, "");
    EXPECT_GT(stored->last_sync, 0);
}

// With an hour's interval, a message saved into the INBOX starts a pass
// within seconds; stopping the worker then closes the watcher's connection.
TEST_F(BackgroundLive, IdleWakesTheRunnerAndStoppingClosesItsConnection) {
    const Account a = saved("ned", AccountKind::Imap, "ned-pw");
    auto passes = std::make_shared<std::atomic<int>>(0);
    start_account_worker(engine(), a.id, counting(passes), IdleTiming{});
    ASSERT_TRUE(wait_for([&] { return *passes == 1; }));
    ASSERT_TRUE(wait_for([&] { return imap_connections("ned") == 1; }));
    // IDLE is granted soon after the login; give it a moment.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(servers_->save_message("ned", "INBOX", "From: a@corvid.test\r\nSubject: hi\r\n\r\nhi\r\n"));
    EXPECT_TRUE(wait_for([&] { return *passes == 2; }, 5s));

    {
        std::lock_guard lock(engine().workers->mutex);
        auto it = engine().workers->workers.find(a.id);
        ASSERT_NE(it, engine().workers->workers.end());
        it->second.abort_tasks();
        engine().workers->workers.erase(it);
    }
    EXPECT_TRUE(wait_for([&] { return imap_connections("ned") == 0; }, 10s));
    EXPECT_EQ(log_text().find("IDLE " + a.email), std::string::npos);
}

TEST(IdleLive, WithoutIdleTheWatcherEndsQuietly) {
    test::MailServers servers(false, test::DovecotVariant{.limited = true});
    ASSERT_TRUE(servers.ok()) << servers.error();
    servers.add_user("ola", "ola-pw");
    Account a = servers.account("ola", "ola-pw", AccountKind::Imap, Security::Tls, Security::Tls);
    Runtime rt;
    auto trigger = std::make_shared<SyncTrigger>();
    rt.block_on(run_idle_watcher(a, trigger));
    EXPECT_EQ(log_text().find("IDLE " + a.email), std::string::npos);
}

}  // namespace
}  // namespace corvid
