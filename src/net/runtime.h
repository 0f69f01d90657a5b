// The async runtime: one io_context run by three threads, a blocking pool of
// at most eight threads (all named "corvidmail"), and the deadline helper
// that every network wait goes through. Threads start as work comes: the
// io_context's first, second and third with the first three tasks; the
// blocking pool's one more whenever every started thread has a job. A short
// run (a companion command) starts no thread it never uses, and its command
// runs on the program's own thread (run_here).
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

namespace corvid {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// The executor every task runs on: a strand of the runtime's io_context, so
// that a task's own handlers (its I/O and its deadline timers) never run at
// the same time.
using TaskExecutor = asio::strand<asio::io_context::executor_type>;

class Runtime {
public:
    static constexpr int kWorkerThreads = 3;
    static constexpr int kBlockingThreads = 8;

    Runtime();
    // Stops both pools and joins their threads; unfinished tasks are dropped.
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    asio::io_context &io() { return io_; }
    // A fresh strand for one task.
    TaskExecutor make_task_executor() {
        if (io_threads_.load(std::memory_order_acquire) < kWorkerThreads) task_started();
        return asio::make_strand(io_);
    }

    // Starts a task on its own strand; nobody waits for it.
    void spawn(asio::awaitable<void> task) {
        asio::co_spawn(make_task_executor(), std::move(task), asio::detached);
    }

    // Starts a task on its own strand and gives a future of its result
    // (for the companion and the tests, which wait outside the runtime).
    template <class T>
    std::future<T> spawn_future(asio::awaitable<T> task) {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        asio::co_spawn(make_task_executor(), fulfil(std::move(task), std::move(promise)), asio::detached);
        return future;
    }

    // Runs a task and waits for its result on the calling thread, which must
    // not be one of the runtime's threads.
    template <class T>
    T block_on(asio::awaitable<T> task) {
        return spawn_future(std::move(task)).get();
    }

    // Runs a task on the calling thread and gives its result: the task and
    // what it starts on its own executor run here, tasks it starts through
    // spawn on the runtime's threads. A program that runs one command (the
    // companion) then starts no thread for it and hands nothing over between
    // threads: on a busy machine each hand-over waits for a processor. The
    // calling thread must not be one of the runtime's, and only one thread
    // at a time may call this. Work the task leaves pending when it ends is
    // dropped with the runtime, as unfinished tasks are.
    template <class T>
    T run_here(asio::awaitable<T> task) {
        std::optional<T> result;
        std::exception_ptr failure;
        caller_io_.restart();
        asio::co_spawn(asio::make_strand(caller_io_), std::move(task), [&](std::exception_ptr e, T value) {
            failure = e;
            if (!e) result.emplace(std::move(value));
            caller_io_.stop();
        });
        caller_io_.run();
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }

    // Runs a blocking job (files, SQL, parsing, DNS) on the blocking pool and
    // resumes the awaiting task on its own executor with the job's result.
    // An exception thrown by the job is rethrown to the awaiting task.
    //
    // The job is taken from a named variable (it is moved from): g++ 12
    // destroys a lambda with captures twice when it is a temporary inside a
    // co_await expression, so `co_await rt.run_blocking([s] {...})` must not
    // compile. Write `auto job = [s] {...}; co_await rt.run_blocking(job);`.
    template <class F>
        requires(!std::is_const_v<F>)
    auto run_blocking(F &job_ref) -> asio::awaitable<std::invoke_result_t<F>> {
        F job = std::move(job_ref);
        using T = std::invoke_result_t<F>;
        blocking_job_posted();
        // The coroutine function is a named local, never a temporary inside
        // the co_await expression: g++ 12 destroys such temporaries twice.
        if constexpr (std::is_void_v<T>) {
            auto body = [this, job = std::move(job)]() mutable -> asio::awaitable<void> {
                const BlockingJobDone done{*this};
                job();
                co_return;
            };
            co_await asio::co_spawn(blocking_.get_executor(), std::move(body), asio::use_awaitable);
        } else {
            // Results need not be default-constructible, so they travel in an optional.
            auto body = [this, job = std::move(job)]() mutable -> asio::awaitable<std::optional<T>> {
                const BlockingJobDone done{*this};
                co_return std::optional<T>(job());
            };
            auto r = co_await asio::co_spawn(blocking_.get_executor(), std::move(body), asio::use_awaitable);
            co_return std::move(*r);
        }
    }

private:
    // Starts an io_context thread (none past kWorkerThreads).
    void start_io_thread();
    // Counts a task and starts an io_context thread for it while there are
    // fewer threads than tasks.
    void task_started();
    // Counts a job for the blocking pool and starts a thread for it when
    // every started thread has one (up to kBlockingThreads).
    void blocking_job_posted();
    // Marks the end of a blocking job, however it ended.
    struct BlockingJobDone {
        Runtime &rt;
        ~BlockingJobDone() {
            std::lock_guard lock(rt.threads_mutex_);
            --rt.blocking_jobs_;
        }
    };

    template <class T>
    static asio::awaitable<void> fulfil(asio::awaitable<T> task, std::shared_ptr<std::promise<T>> promise) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                promise->set_value();
            } else {
                promise->set_value(co_await std::move(task));
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }

    asio::io_context io_;
    asio::io_context blocking_;
    asio::executor_work_guard<asio::io_context::executor_type> io_work_;
    asio::executor_work_guard<asio::io_context::executor_type> blocking_work_;
    std::mutex threads_mutex_;
    std::vector<std::thread> threads_;  // guarded by threads_mutex_
    std::atomic<int> io_threads_ = 0;   // written under threads_mutex_
    int tasks_ = 0;                     // guarded by threads_mutex_
    int blocking_threads_ = 0;          // guarded by threads_mutex_
    int blocking_jobs_ = 0;             // posted and not yet ended; guarded by threads_mutex_
    // Run only by the thread inside run_here. Declared last so that it goes
    // first: what it still holds may refer to the io_context's strands.
    asio::io_context caller_io_;
};

// Names the calling thread "corvidmail" (as the system shows it).
void name_current_thread();

// A network deadline: the product's fixed value, shortened only when a test
// has set a cap through set_deadline_cap_for_tests.
Millis net_deadline(Millis nominal);
// Tests only: every network deadline becomes at most `cap` (0 removes the cap).
void set_deadline_cap_for_tests(Millis cap);

// Races an operation against a timer. When the time passes first,
// `on_timeout` runs (it closes the socket the operation waits on, which ends
// the operation) and the result is empty; otherwise the operation's result.
// The caller's executor must be a strand (TaskExecutor) so that the timer's
// handler and the operation never run at the same time.
template <class T>
asio::awaitable<std::optional<T>> with_deadline(asio::awaitable<T> op, Millis limit,
                                                std::function<void()> on_timeout) {
    static_assert(!std::is_void_v<T>, "the operation must give a value");
    struct State {
        explicit State(const asio::any_io_executor &ex) : timer(ex) {}
        asio::steady_timer timer;
        bool done = false;
        bool fired = false;
        std::function<void()> on_timeout;
    };
    auto state = std::make_shared<State>(co_await asio::this_coro::executor);
    state->on_timeout = std::move(on_timeout);
    state->timer.expires_after(limit);
    state->timer.async_wait([state](const std::error_code &ec) {
        if (ec || state->done) return;
        state->fired = true;
        if (state->on_timeout) state->on_timeout();
    });
    std::optional<T> result;
    result.emplace(co_await std::move(op));
    state->done = true;
    state->timer.cancel();
    state->on_timeout = nullptr;
    if (state->fired) co_return std::nullopt;
    co_return result;
}

// Waits for the given time without blocking a thread.
asio::awaitable<void> sleep_for(Millis time);

}  // namespace corvid
