// Account workers, their replacement, and the program-wide tasks.
#include "engine/background.h"

#include <algorithm>
#include <optional>

#include "base/time.h"
#include "engine/outbox_sender.h"

namespace corvid {

namespace {

// Fails as cancelled when the task was aborted during a quiet wait.
asio::awaitable<void> checkpoint() { co_return; }

}  // namespace

// Fills in the default waits and leaves all the work to the overload below.
void start_account_worker(Engine &engine, int64_t account_id) {
    start_account_worker(engine, account_id, default_sync_runner_config(), IdleTiming{});
}

void start_account_worker(Engine &engine, int64_t account_id, const SyncRunnerConfig &runner,
                          const IdleTiming &idle) {
    // The map's mutex is held throughout, and taken before the store's.
    std::lock_guard guard(engine.workers->mutex);
    auto &workers = engine.workers->workers;
    // The old worker goes before the account is even read, so an account that was deleted ends up
    // with no worker, and two runners are never registered for one account.
    if (auto old = workers.find(account_id); old != workers.end()) {
        old->second.abort_tasks();
        workers.erase(old);
    }
    std::optional<Account> account;
    {
        // The store is locked for this read only and is free again before the tasks start.
        DbLock db = engine.shared->db->lock();
        account = load_account(db, account_id);
    }
    if (!account || account->kind == AccountKind::Local) return;

    // The runner and the watcher are given the same `wake`, which lets the watcher trigger a sync.
    // Both it and the sync lock are new, so nothing is shared with the aborted tasks.
    AccountWorker worker;
    worker.tasks.push_back(
        spawn_task(*engine.runtime, run_account_sync(engine.shared, account_id, worker.wake, worker.sync_lock, runner)));
    // A disabled IMAP account still gets its runner above, but no watcher.
    if (account->kind == AccountKind::Imap && account->enabled)
        worker.tasks.push_back(spawn_task(*engine.runtime, run_idle_watcher(*account, worker.wake, idle)));
    workers.emplace(account_id, std::move(worker));
}

void start_background_work(Engine &engine) {
    std::vector<Account> accounts;
    {
        // The list is copied out and the lock released before the loop, because
        // start_account_worker takes the workers' mutex first and then this same lock.
        DbLock db = engine.shared->db->lock();
        accounts = list_accounts(db, false);
    }
    for (const Account &account : accounts) start_account_worker(engine, account.id);
    start_outbox_sender(engine);
    (void)spawn_task(*engine.runtime, snooze_timer_task(engine.shared));
}

// The range leaves out `since` and takes in `now`, so back-to-back ranges count a snooze once: one
// ending at 160 belongs to 100–160, not to 160–220.
int64_t report_ended_snoozes(const EngineShared &shared, int64_t since, int64_t now) {
    int64_t ended = 0;
    {
        DbLock db = shared.db->lock();
        ended = query_int(db, "SELECT COUNT(*) FROM messages WHERE snooze_until>? AND snooze_until<=?", since, now)
                    .value_or(0);
    }
    // The events go out after the store's lock is released.
    if (ended > 0) {
        shared.emit(event::MessagesChanged{});
        shared.emit(event::FoldersChanged{});
    }
    return ended;
}

// With a period of 60, last 1000 and now 1300 give 1000, covering the whole gap. If the clock went
// back to 400, the result is 340, where 1000 would lie after `now` and find nothing.
int64_t snooze_check_since(int64_t last, int64_t now, int64_t period_s) { return std::min(last, now - period_s); }

asio::awaitable<void> snooze_timer_task(std::shared_ptr<EngineShared> shared, Millis period) {
    // The cast drops fractions, so a period of 500 ms would become 0 and leave an empty range; one
    // second is the least.
    const int64_t period_s = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(period).count());
    int64_t last = now_unix();
    for (;;) {
        co_await sleep_for(period);
        // Without this, an abort that ends the sleep quietly would let the endless loop go on.
        co_await checkpoint();
        const int64_t now = now_unix();
        // A check that comes late (a suspended computer, a busy runtime)
        // still sees every snooze that ended since the one before.
        (void)report_ended_snoozes(*shared, snooze_check_since(last, now, period_s), now);
        last = now;
    }
}

}  // namespace corvid
