// The runtime's threads and the deadline cap used by tests.
#include "net/runtime.h"

#include <pthread.h>

#include <asio/redirect_error.hpp>

namespace corvid {

namespace {
std::atomic<int64_t> g_deadline_cap_ms{0};
}

void name_current_thread() { ::pthread_setname_np(::pthread_self(), "corvidmail"); }

// No thread yet: every piece of the io_context's work comes from a task,
// and the first task (make_task_executor) starts the first thread.
Runtime::Runtime()
    : io_work_(asio::make_work_guard(io_)), blocking_work_(asio::make_work_guard(blocking_)) {}

void Runtime::start_io_thread() {
    threads_.emplace_back([this] {
        name_current_thread();
        io_.run();
    });
    io_threads_.fetch_add(1, std::memory_order_release);
}

void Runtime::task_started() {
    std::lock_guard lock(threads_mutex_);
    ++tasks_;
    if (tasks_ <= io_threads_.load() || io_threads_.load() >= kWorkerThreads) return;
    try {
        start_io_thread();
    } catch (...) {
        // The system refused a thread: the running ones share the tasks.
    }
}

void Runtime::blocking_job_posted() {
    std::lock_guard lock(threads_mutex_);
    ++blocking_jobs_;
    if (blocking_jobs_ <= blocking_threads_ || blocking_threads_ >= kBlockingThreads) return;
    try {
        threads_.emplace_back([this] {
            name_current_thread();
            blocking_.run();
        });
        ++blocking_threads_;
    } catch (...) {
        // The system refused a thread: the started ones take the job in turn;
        // with none started the job could never run.
        if (blocking_threads_ == 0) {
            --blocking_jobs_;
            throw;
        }
    }
}

Runtime::~Runtime() {
    io_work_.reset();
    blocking_work_.reset();
    io_.stop();
    blocking_.stop();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threads_mutex_);
        threads.swap(threads_);
    }
    for (auto &t : threads) {
        if (t.joinable()) t.join();
    }
}

Millis net_deadline(Millis nominal) {
    const int64_t cap = g_deadline_cap_ms.load(std::memory_order_relaxed);
    if (cap > 0 && cap < nominal.count()) return Millis(cap);
    return nominal;
}

void set_deadline_cap_for_tests(Millis cap) {
    g_deadline_cap_ms.store(cap.count(), std::memory_order_relaxed);
}

asio::awaitable<void> sleep_for(Millis time) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(time);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace corvid
