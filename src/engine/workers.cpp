// Task handles, the wake-up signal, the account sync lock and the worker map.
#include "engine/workers.h"

#include <algorithm>
#include <optional>

#include <asio/experimental/as_tuple.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/text.h"

namespace corvid {

// ---- Task handles ----------------------------------------------------------

struct TaskHandle::State {
    std::mutex mutex;
    // The task's strand, until the task's frame ends: a strand must not
    // outlive its runtime, and a handle may.
    std::optional<TaskExecutor> executor;
    bool finished = false;
    asio::cancellation_signal signal;  // touched only on the strand
};

namespace {

// Marks the task ended when its frame goes, however it goes: returned,
// unwound, or destroyed unstarted or suspended when its runtime ends. A
// parameter rather than a local, so that it exists from the frame's creation.
struct EndMark {
    explicit EndMark(std::shared_ptr<TaskHandle::State> s) : state(std::move(s)) {}
    EndMark(EndMark &&) noexcept = default;
    ~EndMark() {
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->executor.reset();
    }
    std::shared_ptr<TaskHandle::State> state;
};

asio::awaitable<void> run_to_end(asio::awaitable<void> task, EndMark) {
    try {
        co_await std::move(task);
    } catch (...) {
        // An aborted task unwinds through here; nothing waits for its outcome.
    }
}

}  // namespace

TaskHandle spawn_task(Runtime &runtime, asio::awaitable<void> task) {
    TaskHandle handle;
    auto state = std::make_shared<TaskHandle::State>();
    const TaskExecutor executor = runtime.make_task_executor();
    state->executor = executor;
    handle.state_ = state;
    asio::co_spawn(executor, run_to_end(std::move(task), EndMark(state)),
                   asio::bind_cancellation_slot(state->signal.slot(), asio::detached));
    return handle;
}

void TaskHandle::abort() const {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (state_->finished || !state_->executor) return;
    // The signal belongs to the task's strand; emitting it there reaches the
    // wait the task is in, or the next one it starts.
    asio::post(*state_->executor, [state = state_] {
        bool finished;
        {
            std::lock_guard lock(state->mutex);
            finished = state->finished;
        }
        if (!finished) state->signal.emit(asio::cancellation_type::terminal);
    });
}

bool TaskHandle::finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

// ---- Waiting for a wake-up -------------------------------------------------

namespace {

// One parked task: a timer that never expires by itself and is cancelled,
// on its own executor, to wake the task.
struct Parked {
    explicit Parked(const asio::any_io_executor &ex) : timer(ex) { timer.expires_at(Clock::time_point::max()); }
    asio::steady_timer timer;
    bool woken = false;  // set under the owner's mutex by the waker

    void wake(std::shared_ptr<Parked> self) {
        asio::post(timer.get_executor(), [self = std::move(self)] { self->timer.cancel(); });
    }
};

}  // namespace

struct SyncTrigger::Waiter : Parked {
    using Parked::Parked;
};

void SyncTrigger::fire() {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            stored_ = true;
            return;
        }
        waiter = std::move(waiters_.front());
        waiters_.pop_front();
        waiter->woken = true;
    }
    waiter->wake(waiter);
}

void SyncTrigger::forget(const std::shared_ptr<Waiter> &waiter) {
    std::lock_guard lock(mutex_);
    std::erase(waiters_, waiter);
}

asio::awaitable<void> SyncTrigger::wait() {
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    {
        std::lock_guard lock(mutex_);
        if (stored_) {
            stored_ = false;
            co_return;
        }
        waiters_.push_back(waiter);
    }
    struct Forget {
        SyncTrigger *trigger;
        std::shared_ptr<Waiter> waiter;
        ~Forget() { trigger->forget(waiter); }
    } forget_on_exit{this, waiter};

    (void)co_await waiter->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    bool woken;
    {
        std::lock_guard lock(mutex_);
        woken = waiter->woken;
    }
    if (!woken) throw asio::system_error(asio::error::operation_aborted);
}

// ---- The account sync lock -------------------------------------------------

struct AccountSyncLock::Waiter : Parked {
    using Parked::Parked;
    bool taken = false;  // the woken task turned the hand-over into its Permit
};

AccountSyncLock::Permit &AccountSyncLock::Permit::operator=(Permit &&other) noexcept {
    if (this != &other) {
        reset();
        lock_ = std::move(other.lock_);
    }
    return *this;
}

void AccountSyncLock::Permit::reset() {
    if (auto lock = std::move(lock_)) {
        --lock->holders_;
        lock->release();
    }
}

void AccountSyncLock::release() {
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        // The permit passes straight to the oldest waiter: nobody can slip
        // in between.
        next = std::move(waiters_.front());
        waiters_.pop_front();
        next->woken = true;
    }
    next->wake(next);
}

void AccountSyncLock::leave(const std::shared_ptr<Waiter> &waiter) {
    bool pass_on = false;
    {
        // Only a frame that ends without resuming (its runtime is going away)
        // gets here undecided: still queued, or handed the permit and gone
        // before taking it, in which case the next waiter gets it.
        std::lock_guard lock(mutex_);
        std::erase(waiters_, waiter);
        pass_on = waiter->woken && !waiter->taken;
        waiter->taken = true;
    }
    if (pass_on) release();
}

asio::awaitable<AccountSyncLock::Permit> AccountSyncLock::acquire() {
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    {
        std::lock_guard lock(mutex_);
        if (!held_) {
            held_ = true;
            co_return Permit(shared_from_this());
        }
        waiters_.push_back(waiter);
    }
    struct Leave {
        std::shared_ptr<AccountSyncLock> lock;
        std::shared_ptr<Waiter> waiter;
        ~Leave() { lock->leave(waiter); }
    } leave_on_exit{shared_from_this(), waiter};

    (void)co_await waiter->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    bool woken;
    {
        // Whether the permit came is decided once, under the mutex: either it
        // was handed over and is taken, or the waiter leaves the queue now.
        std::lock_guard lock(mutex_);
        woken = waiter->woken;
        waiter->taken = true;
        if (!woken) std::erase(waiters_, waiter);
    }
    if (woken) co_return Permit(shared_from_this());
    throw asio::system_error(asio::error::operation_aborted);
}

// ---- Workers ---------------------------------------------------------------

void AccountWorker::abort_tasks() const {
    for (const TaskHandle &task : tasks) task.abort();
}

void wake_worker(WorkerMap &map, int64_t account_id) {
    std::lock_guard lock(map.mutex);
    auto it = map.workers.find(account_id);
    if (it != map.workers.end()) it->second.wake->fire();
}

void check_all_now(WorkerMap &map, const EngineShared &shared) {
    std::lock_guard lock(map.mutex);
    for (auto &[id, worker] : map.workers) worker.wake->fire();
    if (map.workers.empty()) {
        shared.emit(event::Info{tr("Няма акаунти за проверка \u2014 добави акаунт.",
                                   "No accounts to check \u2014 add an account.")});
    }
}

asio::awaitable<void> delayed_wake_task(std::shared_ptr<SyncTrigger> trigger, int64_t seconds) {
    co_await sleep_for(std::chrono::seconds(seconds));
    trigger->fire();
}

}  // namespace corvid
