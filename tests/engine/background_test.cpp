// Covers starting and replacing account workers with passes of the test's
// making (a restart aborts the running pass and a new one starts; a missing
// or local account gets no worker; which accounts get an IDLE watcher), and
// the snooze check, which covers the whole time since the check before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/time.h"
#include "engine/background.h"
#include "store/messages.h"
#include "support/engine_store_fixture.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

struct PassLog {
    std::atomic<int> started{0};
    std::atomic<int> aborted{0};
    std::atomic<int> finished{0};
    std::atomic<bool> hold{true};
};

asio::awaitable<Result<void>> held_pass(std::shared_ptr<PassLog> log) {
    ++log->started;
    // Counts a pass that unwinds without reaching its end.
    struct Unwound {
        PassLog *log;
        bool done = false;
        ~Unwound() {
            if (!done) ++log->aborted;
        }
    } guard{log.get()};
    while (log->hold) co_await sleep_for(5ms);
    guard.done = true;
    ++log->finished;
    co_return ok();
}

SyncRunnerConfig held(const std::shared_ptr<PassLog> &log) {
    SyncRunnerConfig c;
    c.imap = c.pop3 = [log](std::shared_ptr<EngineShared>, Account) { return held_pass(log); };
    c.sent_copies = [](std::shared_ptr<EngineShared>, Account) -> asio::awaitable<std::vector<std::string>> {
        co_return std::vector<std::string>{};
    };
    c.minute = 3600s;
    return c;
}

class Background : public test::EngineStoreTest {
protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        engine().runtime = std::make_unique<Runtime>();
    }
    void TearDown() override {
        std::lock_guard lock(engine().workers->mutex);
        for (auto &[id, w] : engine().workers->workers) w.abort_tasks();
    }

    Account saved(AccountKind kind, bool enabled) {
        Account a;
        a.kind = kind;
        a.email = "bg@corvid.test";
        a.name = a.email;
        a.enabled = enabled;
        a.in_host = "127.0.0.1";
        a.in_port = 9;  // nothing listens: a watcher just backs off
        a.in_sec = Security::None;
        auto id = save_account(db(), a);
        EXPECT_TRUE(id.ok()) << id.error();
        a.id = id.value_or(0);
        return a;
    }
    size_t task_count(int64_t id) {
        std::lock_guard lock(engine().workers->mutex);
        auto it = engine().workers->workers.find(id);
        return it == engine().workers->workers.end() ? 0 : it->second.tasks.size();
    }
    bool has_worker(int64_t id) {
        std::lock_guard lock(engine().workers->mutex);
        return engine().workers->workers.contains(id);
    }
    static bool wait_for(const std::function<bool()> &done, Millis limit = 10s) {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

// Restarting the worker during a pass aborts that pass, sends no end-of-pass
// events for it, and the new runner starts a pass of its own.
TEST_F(Background, ARestartAbortsTheRunningPassAndStartsANewOne) {
    const Account a = saved(AccountKind::Pop3, true);
    auto log = std::make_shared<PassLog>();
    start_account_worker(engine(), a.id, held(log), IdleTiming{});
    ASSERT_TRUE(wait_for([&] { return log->started == 1; }));
    start_account_worker(engine(), a.id, held(log), IdleTiming{});
    EXPECT_TRUE(wait_for([&] { return log->aborted == 1; }));
    EXPECT_TRUE(wait_for([&] { return log->started == 2; }));
    EXPECT_EQ(log->finished, 0);
    for (const auto &e : events()) {
        if (const auto *r = std::get_if<event::SyncRunning>(&e)) {
            EXPECT_TRUE(r->running);
        }
        EXPECT_FALSE(std::holds_alternative<event::AccountsChanged>(e));
    }
    // The new pass finishes normally, and only it stores a result.
    log->hold = false;
    EXPECT_TRUE(wait_for([&] { return log->finished == 1; }));
    EXPECT_TRUE(wait_for([&] { return load_account(db(), a.id)->last_sync > 0; }));
    EXPECT_EQ(log->aborted, 1);
}

// Which accounts get which tasks: a POP3 account and a disabled IMAP account
// a runner only, an enabled IMAP account a runner and a watcher, the local
// account and a missing one nothing (and a missing one loses its old worker).
TEST_F(Background, WorkersByKind) {
    auto log = std::make_shared<PassLog>();
    const Account pop3 = saved(AccountKind::Pop3, true);
    const Account imap = saved(AccountKind::Imap, true);
    const Account off = saved(AccountKind::Imap, false);
    const Account local = saved(AccountKind::Local, true);
    for (const Account *a : {&pop3, &imap, &off, &local}) start_account_worker(engine(), a->id, held(log), IdleTiming{});
    EXPECT_EQ(task_count(pop3.id), 1u);
    EXPECT_EQ(task_count(imap.id), 2u);
    EXPECT_EQ(task_count(off.id), 1u);
    EXPECT_FALSE(has_worker(local.id));

    ASSERT_TRUE(delete_account_data(db(), imap.id).ok());
    start_account_worker(engine(), imap.id, held(log), IdleTiming{});
    EXPECT_FALSE(has_worker(imap.id));
}

// Snoozes that ended after the last check and up to now are reported once,
// however many; a snooze that ended during a late check's longer gap is not
// missed; none ending gives no event.
TEST_F(Background, SnoozeCheckCoversTheTimeSinceTheLastCheck) {
    const Account a = saved(AccountKind::Pop3, true);
    const int64_t inbox = folder(a, "INBOX", "inbox");
    const int64_t now = now_unix();
    auto add = [&](int64_t uid, int64_t until) {
        MessageSummary m;
        m.uid = uid;
        m.subject = "s";
        auto id = insert_message(db(), a.id, inbox, m, std::nullopt);
        ASSERT_TRUE(id.ok()) << id.error();
        const int64_t ids[] = {*id};
        set_message_field(db(), ids, "snooze_until", until);
    };
    add(1, now - 10);
    add(2, now - 20);
    add(3, now - 300);  // ended five minutes ago
    add(4, now + 600);  // not yet

    EXPECT_EQ(report_ended_snoozes(shared(), now - 60, now), 2);
    auto names = events();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<event::MessagesChanged>(names[0]));
    EXPECT_TRUE(std::holds_alternative<event::FoldersChanged>(names[1]));
    // A check that came late looks back to the one before.
    EXPECT_EQ(report_ended_snoozes(shared(), now - 400, now), 3);
    events();
    EXPECT_EQ(report_ended_snoozes(shared(), now, now + 60), 0);
    EXPECT_TRUE(events().empty());
}

TEST(SnoozeCheck, StartsAtTheCheckBeforeAndAtLeastOnePeriodBack) {
    const struct {
        int64_t last, now, since;
    } cases[] = {
        {1000, 1060, 1000},  // on time
        {1000, 1900, 1000},  // late: the whole gap
        {1000, 1030, 970},   // early: still a full period
        {5000, 1060, 1000},  // the clock went back
    };
    for (const auto &c : cases) EXPECT_EQ(snooze_check_since(c.last, c.now, 60), c.since) << c.last << " " << c.now;
}

}  // namespace
}  // namespace corvid
