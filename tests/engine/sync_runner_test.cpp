// Covers the account sync runner with passes of its own making: the first
// pass's delay, the events and stored result around a good and a failed pass,
// the sent-copy upload after good passes only, fires during a pass counting
// once, offline mode and disabled accounts, the pass time limit, the
// interval, the end when the account is gone, and the one-at-a-time lock
// under a storm of passes and lock holders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/flush.h"
#include "engine/sync_runner.h"
#include "platform/data_dir.h"
#include "store/accounts.h"
#include "support/engine_store_fixture.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

// What the scripted passes do and saw.
struct Script {
    std::atomic<int> passes{0};
    std::atomic<int> uploads{0};
    std::atomic<bool> hold{false};       // a pass waits while this is set
    std::atomic<bool> in_pass{false};
    std::vector<std::string> failures;   // outcome of pass n (empty: good), then good
    std::vector<std::string> upload_errors;
    Millis duration{0};
    std::shared_ptr<AccountSyncLock> lock;  // checked during each pass when set
    std::atomic<int> bad_holders{0};
};

asio::awaitable<Result<void>> scripted_pass(std::shared_ptr<Script> s) {
    const int n = s->passes++;
    s->in_pass = true;
    if (s->lock && s->lock->holders() != 1) ++s->bad_holders;
    while (s->hold) co_await sleep_for(5ms);
    if (s->duration.count() > 0) co_await sleep_for(s->duration);
    if (s->lock && s->lock->holders() != 1) ++s->bad_holders;
    s->in_pass = false;
    if (static_cast<size_t>(n) < s->failures.size() && !s->failures[n].empty())
        co_return fail(ErrorKind::authentication, s->failures[n]);
    co_return ok();
}

asio::awaitable<std::vector<std::string>> scripted_upload(std::shared_ptr<Script> s) {
    ++s->uploads;
    co_return s->upload_errors;
}

SyncRunnerConfig scripted(const std::shared_ptr<Script> &s) {
    SyncRunnerConfig c;
    c.imap = c.pop3 = [s](std::shared_ptr<EngineShared>, Account) { return scripted_pass(s); };
    c.sent_copies = [s](std::shared_ptr<EngineShared>, Account) { return scripted_upload(s); };
    c.minute = 3600s;  // no interval ends during a test unless it asks
    return c;
}

// A short name for each event, to compare orders.
std::string name_of(const EngineEvent &e) {
    if (const auto *r = std::get_if<event::SyncRunning>(&e)) return r->running ? "running" : "done";
    if (std::holds_alternative<event::AccountsChanged>(e)) return "accounts";
    if (std::holds_alternative<event::FoldersChanged>(e)) return "folders";
    if (std::holds_alternative<event::MessagesChanged>(e)) return "messages";
    if (const auto *err = std::get_if<event::Error>(&e)) return "error:" + err->text;
    return "other";
}

class SyncRunner : public test::EngineStoreTest {
protected:
    void TearDown() override {
        for (auto &task : tasks_) task.abort();
    }

    Account enabled_account(AccountKind kind, uint32_t interval = 5) {
        Account a;
        a.kind = kind;
        a.email = "runner@corvid.test";
        a.name = a.email;
        a.enabled = true;
        a.interval_min = interval;
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }

    TaskHandle start(const Account &a, const SyncRunnerConfig &config) {
        tasks_.push_back(spawn_task(rt_, run_account_sync(engine().shared, a.id, trigger_, lock_, config)));
        return tasks_.back();
    }

    // The names of the events up to and including the `count`-th "messages",
    // waiting up to `limit` for them.
    std::vector<std::string> events_through_passes(int count, Millis limit = 10s) {
        std::vector<std::string> names;
        const auto until = Clock::now() + limit;
        int seen = 0;
        while (seen < count && Clock::now() < until) {
            auto e = shared().events->wait_one(std::chrono::duration_cast<Millis>(until - Clock::now()));
            if (!e) break;
            names.push_back(name_of(*e));
            if (names.back() == "messages") ++seen;
        }
        return names;
    }

    bool wait_for(const std::function<bool()> &done, Millis limit = 10s) {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    Runtime rt_;
    std::shared_ptr<SyncTrigger> trigger_ = std::make_shared<SyncTrigger>();
    std::shared_ptr<AccountSyncLock> lock_ = AccountSyncLock::create();
    std::vector<TaskHandle> tasks_;
};

TEST(FirstPassDelay, SpreadsAccountsOverSevenSlots) {
    const std::pair<int64_t, int> cases[] = {{1, 700}, {8, 700}, {7, 300}, {14, 300}, {6, 2700}, {3, 1500}};
    for (const auto &[id, ms] : cases) EXPECT_EQ(first_pass_delay(id).count(), ms) << id;
}

// A good pass, then a failed one: the same events in the same order; the
// good one stores last_sync and uploads sent copies (their errors shown),
// the failed one stores and logs its error and uploads nothing; the next
// good pass clears the error.
TEST_F(SyncRunner, StoresTheOutcomeAndSendsTheEventsInOrder) {
    const Account a = enabled_account(AccountKind::Pop3);
    auto s = std::make_shared<Script>();
    s->failures = {"", "Login rejected: PASS ***: -ERR no"};
    s->upload_errors = {"sent copy failed"};
    const auto started = Clock::now();
    start(a, scripted(s));

    EXPECT_EQ(events_through_passes(1),
              (std::vector<std::string>{"running", "error:sent copy failed", "done", "accounts", "folders",
                                        "messages"}));
    EXPECT_GE(Clock::now() - started, first_pass_delay(a.id));
    auto stored = load_account(db(), a.id);
    ASSERT_TRUE(stored);
    EXPECT_GT(stored->last_sync, 0);
    EXPECT_EQ(stored->last_error, "");

    trigger_->fire();
    EXPECT_EQ(events_through_passes(1),
              (std::vector<std::string>{"running", "done", "accounts", "folders", "messages"}));
    EXPECT_EQ(s->uploads, 1);
    stored = load_account(db(), a.id);
    EXPECT_EQ(stored->last_error, "Login rejected: PASS ***: -ERR no");
    std::ifstream log(data_dir() / "corvidmail.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("sync runner@corvid.test: Login rejected: PASS ***: -ERR no"), std::string::npos);

    trigger_->fire();
    EXPECT_EQ(events_through_passes(1).size(), 6u);
    EXPECT_EQ(load_account(db(), a.id)->last_error, "");
}

// Any number of fires during a pass give exactly one more pass.
TEST_F(SyncRunner, FiresDuringAPassGiveOneMorePass) {
    const Account a = enabled_account(AccountKind::Imap);
    auto s = std::make_shared<Script>();
    s->hold = true;
    start(a, scripted(s));
    ASSERT_TRUE(wait_for([&] { return s->in_pass.load(); }));
    for (int i = 0; i < 5; ++i) trigger_->fire();
    s->hold = false;
    ASSERT_TRUE(wait_for([&] { return s->passes == 2 && !s->in_pass; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s->passes, 2);
}

// Offline mode and a disabled account skip passes without any event or
// stored result; the runner still wakes and passes again once allowed.
TEST_F(SyncRunner, OfflineAndDisabledSkipWithoutEvents) {
    Account a = enabled_account(AccountKind::Pop3);
    Settings offline;
    offline.offline = true;
    shared().settings->set(offline);
    auto s = std::make_shared<Script>();
    start(a, scripted(s));
    std::this_thread::sleep_for(first_pass_delay(a.id) + 200ms);
    trigger_->fire();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s->passes, 0);
    EXPECT_TRUE(events().empty());

    shared().settings->set(Settings{});
    a.enabled = false;
    ASSERT_TRUE(save_account(db(), a).ok());
    trigger_->fire();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s->passes, 0);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(load_account(db(), a.id)->last_sync, 0);

    a.enabled = true;
    ASSERT_TRUE(save_account(db(), a).ok());
    trigger_->fire();
    EXPECT_EQ(events_through_passes(1).size(), 5u);
    EXPECT_EQ(s->passes, 1);
}

// A pass over its limit is abandoned and stored as "timeout".
TEST_F(SyncRunner, APassOverItsLimitIsATimeout) {
    const Account a = enabled_account(AccountKind::Pop3);
    auto s = std::make_shared<Script>();
    s->duration = 30s;
    SyncRunnerConfig config = scripted(s);
    config.pass_limit = 200ms;
    start(a, config);
    EXPECT_EQ(events_through_passes(1),
              (std::vector<std::string>{"running", "done", "accounts", "folders", "messages"}));
    EXPECT_EQ(load_account(db(), a.id)->last_error, "timeout");
    EXPECT_EQ(s->uploads, 0);
}

// An interval of 0 minutes counts as 1: passes keep coming without fires.
TEST_F(SyncRunner, AZeroIntervalCountsAsOneMinute) {
    const Account a = enabled_account(AccountKind::Pop3, 0);
    auto s = std::make_shared<Script>();
    SyncRunnerConfig config = scripted(s);
    config.minute = 100ms;
    start(a, config);
    EXPECT_TRUE(wait_for([&] { return s->passes >= 3; }));
}

// The runner ends at its next cycle once its account is gone, quietly.
TEST_F(SyncRunner, EndsWhenTheAccountIsGone) {
    const Account a = enabled_account(AccountKind::Pop3);
    auto s = std::make_shared<Script>();
    TaskHandle task = start(a, scripted(s));
    ASSERT_EQ(events_through_passes(1).size(), 5u);
    ASSERT_TRUE(delete_account_data(db(), a.id).ok());
    trigger_->fire();
    EXPECT_TRUE(wait_for([&] { return task.finished(); }));
    EXPECT_EQ(s->passes, 1);
    EXPECT_TRUE(events().empty());
}

// Under a storm of fires, flushes of queued operations and another holder
// of the lock, every pass holds the lock alone, and so does the other holder.
TEST_F(SyncRunner, OneHolderOfTheLockUnderAStorm) {
    const Account a = enabled_account(AccountKind::Imap);
    auto s = std::make_shared<Script>();
    s->duration = 2ms;
    s->lock = lock_;
    start(a, scripted(s));

    std::atomic<int> flushes{0};
    std::atomic<int> checks{0};
    std::atomic<int> bad{0};
    std::atomic<bool> stop{false};
    auto flusher = [](std::shared_ptr<EngineShared> shared, std::shared_ptr<AccountSyncLock> lock, int64_t id,
                      std::atomic<int> *count, std::atomic<bool> *stop_flag) -> asio::awaitable<void> {
        while (!*stop_flag) {
            co_await flush_ops_task(shared, lock, id);
            ++*count;
        }
    };
    auto checker = [](std::shared_ptr<AccountSyncLock> lock, std::atomic<int> *count, std::atomic<int> *bad_count,
                      std::atomic<bool> *stop_flag) -> asio::awaitable<void> {
        while (!*stop_flag) {
            AccountSyncLock::Permit permit = co_await lock->acquire();
            if (lock->holders() != 1) ++*bad_count;
            co_await sleep_for(1ms);
            if (lock->holders() != 1) ++*bad_count;
            ++*count;
        }
    };
    std::vector<TaskHandle> others;
    for (int f = 0; f < 4; ++f)
        others.push_back(spawn_task(rt_, flusher(engine().shared, lock_, a.id, &flushes, &stop)));
    others.push_back(spawn_task(rt_, checker(lock_, &checks, &bad, &stop)));
    ASSERT_TRUE(wait_for([&] { return s->passes >= 1; }));
    for (int i = 0; i < 300; ++i) {
        trigger_->fire();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(wait_for([&] { return s->passes >= 10; }));
    stop = true;
    ASSERT_TRUE(wait_for([&] {
        return std::all_of(others.begin(), others.end(), [](const TaskHandle &t) { return t.finished(); });
    }));
    EXPECT_GT(flushes, 40);
    EXPECT_GT(checks, 10);
    EXPECT_EQ(s->bad_holders, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_LE(lock_->holders(), 1);
}

}  // namespace
}  // namespace corvid
