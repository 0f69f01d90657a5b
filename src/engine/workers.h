// One account's background work and its signals: the task handles that can be
// aborted, the wake-up signal (SyncTrigger) that keeps at most one pending
// wake, the one-at-a-time lock (AccountSyncLock) of the sync pass and the
// flush of queued operations, and the map of workers with the operations that
// wake them.
//
// Waiting on a trigger or the lock must happen on a task's strand (every task
// the runtime spawns has one): the signal that wakes a waiter is delivered on
// the waiter's own executor.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "engine/shared.h"
#include "net/runtime.h"

namespace corvid {

// A running task that can be stopped from outside. Dropping the handle does
// not stop the task.
class TaskHandle {
public:
    TaskHandle() = default;
    // Stops the task at its current (or next) wait: that wait fails as
    // cancelled and the task unwinds, releasing what it holds. Safe from any
    // thread, also after the task ended.
    void abort() const;
    // True once the task's body has returned or unwound.
    bool finished() const;

    struct State;  // the task's strand, its cancellation signal and its end mark

private:
    friend TaskHandle spawn_task(Runtime &runtime, asio::awaitable<void> task);
    std::shared_ptr<State> state_;
};

// Starts a task on its own strand of the runtime and gives its handle. An
// exception that leaves the task ends it quietly.
TaskHandle spawn_task(Runtime &runtime, asio::awaitable<void> task);

// A wake-up signal with one stored wake: firing it wakes the waiting task;
// with nobody waiting it keeps one wake, which the next wait consumes at
// once; more fires before that change nothing.
class SyncTrigger {
public:
    // Wakes the oldest waiter, or stores one wake. Never blocks.
    void fire();
    // Completes when fired (or at once for a stored wake); the trigger must
    // outlive the wait. When the waiting
    // task is aborted, the wait fails as cancelled and leaves no trace.
    asio::awaitable<void> wait();

private:
    struct Waiter;
    void forget(const std::shared_ptr<Waiter> &waiter);

    std::mutex mutex_;
    bool stored_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

// A lock with one permit that may be held across waits: the sync pass and
// the flush of queued operations of one account take it, so they never run at
// the same time. Waiters get the permit in the order they asked. A holder
// that is aborted or destroyed gives the permit back, and so does a waiter
// aborted just as the permit was handed to it.
class AccountSyncLock : public std::enable_shared_from_this<AccountSyncLock> {
public:
    // Proof of holding the permit; gives it back when dropped.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit &&other) noexcept : lock_(std::move(other.lock_)) {}
        Permit &operator=(Permit &&other) noexcept;
        Permit(const Permit &) = delete;
        Permit &operator=(const Permit &) = delete;
        ~Permit() { reset(); }
        // Gives the permit back now.
        void reset();
        bool held() const { return lock_ != nullptr; }

    private:
        friend class AccountSyncLock;
        explicit Permit(std::shared_ptr<AccountSyncLock> lock) : lock_(std::move(lock)) { ++lock_->holders_; }
        std::shared_ptr<AccountSyncLock> lock_;
    };

    // Made only as a shared object: every permit keeps its lock alive.
    static std::shared_ptr<AccountSyncLock> create() { return std::shared_ptr<AccountSyncLock>(new AccountSyncLock); }

    // Waits for the permit. Aborting the waiting task fails the wait as
    // cancelled without taking the permit.
    asio::awaitable<Permit> acquire();

    // How many permits exist right now: 0 or 1 unless the lock is broken. For
    // tests that check the one-at-a-time rule under load.
    int holders() const { return holders_.load(); }

private:
    AccountSyncLock() = default;
    struct Waiter;
    void release();
    void leave(const std::shared_ptr<Waiter> &waiter);

    std::mutex mutex_;
    bool held_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
    std::atomic<int> holders_{0};
};

// One server account's background work.
struct AccountWorker {
    // Its running tasks: the sync runner first and, for an enabled IMAP
    // account, the IDLE watcher. Dropping the worker leaves them running;
    // replacing or removing it aborts them.
    std::vector<TaskHandle> tasks;
    // The account's wake-up signal, shared with the runner and the watcher.
    std::shared_ptr<SyncTrigger> wake = std::make_shared<SyncTrigger>();
    // The account's one-at-a-time lock, shared with the runner and the flush.
    std::shared_ptr<AccountSyncLock> sync_lock = AccountSyncLock::create();

    // Aborts every task of the worker.
    void abort_tasks() const;
};

// The engine's workers by account id, behind their mutex. When both are
// needed, this mutex is taken before the writer connection's.
struct WorkerMap {
    std::mutex mutex;
    std::map<int64_t, AccountWorker> workers;
};

// Fires the account's trigger; nothing when it has no worker.
void wake_worker(WorkerMap &map, int64_t account_id);
// Fires every worker's trigger; with no worker at all, sends the notice that
// there is no account to check.
void check_all_now(WorkerMap &map, const EngineShared &shared);
// Sleeps `seconds`, then fires the trigger it was handed (harmless when its
// worker was replaced meanwhile).
asio::awaitable<void> delayed_wake_task(std::shared_ptr<SyncTrigger> trigger, int64_t seconds);

}  // namespace corvid
