// The async runtime: named threads, blocking jobs and their exceptions and captures, threads that
// start as work comes (three tasks at once, eight blocking jobs at once and no further), a task run
// on the calling thread, and deadlines.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <asio/redirect_error.hpp>

#include "net/runtime.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(Runtime, TasksAndBlockingJobsRunOnNamedThreads) {
    Runtime rt;
    auto names = rt.block_on([](Runtime &r) -> asio::awaitable<std::pair<std::string, std::string>> {
        const std::string task = thread_name();
        auto name_job = [] { return thread_name(); };
        std::string job = co_await r.run_blocking(name_job);
        co_return std::make_pair(task, job);
    }(rt));
    EXPECT_EQ(names.first, "corvidmail");
    EXPECT_EQ(names.second, "corvidmail");
}

TEST(Runtime, BlockingJobExceptionsReachTheTask) {
    Runtime rt;
    const bool caught = rt.block_on([](Runtime &r) -> asio::awaitable<bool> {
        try {
            auto failing = []() -> int { throw std::runtime_error("job failed"); };
            co_await r.run_blocking(failing);
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    }(rt));
    EXPECT_TRUE(caught);
}

TEST(Runtime, BlockingJobsOwnTheirCaptures) {
    Runtime rt;
    auto shared = std::make_shared<std::string>("shared text");
    const std::string joined = rt.block_on([](Runtime &r, std::shared_ptr<std::string> p) -> asio::awaitable<std::string> {
        std::string owned(100, 'x');
        auto copy_job = [owned, p] { return owned.substr(0, 3) + *p; };
        std::string a = co_await r.run_blocking(copy_job);
        auto move_job = [owned = std::move(owned), p] { (void)owned.size(); };
        co_await r.run_blocking(move_job);
        co_return a;
    }(rt, shared));
    EXPECT_EQ(joined, "xxxshared text");
    // The pool thread lets go of its last job a moment after the task has
    // resumed; then every copy held by a job is gone, exactly once.
    for (int i = 0; i < 200 && shared.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(shared.use_count(), 1);
}

// Three tasks that each keep their thread until all three run need the
// io_context's three threads, the later two started with the tasks.
TEST(Runtime, ThreeTasksRunAtOnce) {
    Runtime rt;
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    auto task = [](std::mutex &mu, std::condition_variable &c, int &n) -> asio::awaitable<bool> {
        std::unique_lock lock(mu);
        ++n;
        c.notify_all();
        co_return c.wait_for(lock, 10s, [&] { return n >= Runtime::kWorkerThreads; });
    };
    std::vector<std::future<bool>> all;
    for (int i = 0; i < Runtime::kWorkerThreads; ++i) all.push_back(rt.spawn_future(task(m, cv, running)));
    for (auto &f : all) EXPECT_TRUE(f.get());
}

// The pool starts its threads as jobs come: eight jobs that each wait for all
// eight to have started all run at once, and a ninth waits for a free thread.
TEST(Runtime, BlockingPoolGrowsToEightJobsAtOnceAndNoFurther) {
    Runtime rt;
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bool release = false;
    auto job = [&] {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return release || started >= Runtime::kBlockingThreads; });
        cv.wait(lock, [&] { return release; });
    };
    std::atomic<int> finished = 0;
    auto task = [](Runtime &r, decltype(job) j, std::atomic<int> &done) -> asio::awaitable<void> {
        co_await r.run_blocking(j);
        ++done;
    };
    for (int i = 0; i < Runtime::kBlockingThreads + 1; ++i) rt.spawn(task(rt, job, finished));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return started >= Runtime::kBlockingThreads; }))
            << "only " << started << " jobs ran at once";
    }
    std::this_thread::sleep_for(100ms);
    {
        std::unique_lock lock(m);
        EXPECT_EQ(started, Runtime::kBlockingThreads);
        release = true;
        cv.notify_all();
    }
    for (int i = 0; i < 1000 && finished < Runtime::kBlockingThreads + 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(finished, Runtime::kBlockingThreads + 1);
}

int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// run_here: the task, and a blocking job's resumption, on the calling
// thread; a task it spawns on a runtime thread; its exception to the caller;
// and a task that starts nothing starts no thread (the companion's short
// runs depend on that).
TEST(Runtime, RunHereRunsTheTaskOnTheCallingThread) {
    Runtime rt;
    const int threads_before = thread_count();
    const auto caller = std::this_thread::get_id();
    EXPECT_EQ(rt.run_here([]() -> asio::awaitable<int> { co_return 7; }()), 7);
    EXPECT_EQ(thread_count(), threads_before);

    struct Seen {
        bool task_here = false;
        bool resumed_here = false;
        std::string job;
        std::string spawned;
    };
    const Seen seen = rt.run_here([](Runtime &r, std::thread::id me) -> asio::awaitable<Seen> {
        Seen s;
        s.task_here = std::this_thread::get_id() == me;
        auto name_job = [] { return thread_name(); };
        s.job = co_await r.run_blocking(name_job);
        s.resumed_here = std::this_thread::get_id() == me;
        auto spawned = r.spawn_future([]() -> asio::awaitable<std::string> { co_return thread_name(); }());
        auto wait_job = [f = std::move(spawned)]() mutable { return f.get(); };
        s.spawned = co_await r.run_blocking(wait_job);
        co_return s;
    }(rt, caller));
    EXPECT_TRUE(seen.task_here);
    EXPECT_TRUE(seen.resumed_here);
    EXPECT_EQ(seen.job, "corvidmail");
    EXPECT_EQ(seen.spawned, "corvidmail");

    EXPECT_THROW(rt.run_here([]() -> asio::awaitable<int> {
        throw std::runtime_error("task failed");
        co_return 0;
    }()),
                 std::runtime_error);
    // Still usable after a task that threw.
    EXPECT_EQ(rt.run_here([]() -> asio::awaitable<int> { co_return 8; }()), 8);
}

TEST(Runtime, DeadlineEndsASlowOperation) {
    Runtime rt;
    auto outcome = rt.block_on([]() -> asio::awaitable<std::pair<std::optional<int>, bool>> {
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
        timer->expires_after(30s);
        bool closed = false;
        auto slow = [](std::shared_ptr<asio::steady_timer> t) -> asio::awaitable<int> {
            std::error_code ec;
            co_await t->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_return ec ? -1 : 1;
        }(timer);
        // The "close" of this operation cancels its timer.
        std::function<void()> on_timeout = [timer, &closed] {
            closed = true;
            timer->cancel();
        };
        auto r = co_await with_deadline(std::move(slow), 100ms, std::move(on_timeout));
        co_return std::make_pair(r, closed);
    }());
    EXPECT_FALSE(outcome.first.has_value());
    EXPECT_TRUE(outcome.second);

    auto quick = rt.block_on([]() -> asio::awaitable<std::optional<int>> {
        auto op = []() -> asio::awaitable<int> { co_return 7; }();
        std::function<void()> on_timeout = [] { ADD_FAILURE() << "no timeout expected"; };
        co_return co_await with_deadline(std::move(op), 10s, std::move(on_timeout));
    }());
    EXPECT_EQ(quick, 7);
}

TEST(Runtime, TestCapShortensDeadlinesOnly) {
    EXPECT_EQ(net_deadline(20'000ms), 20'000ms);
    set_deadline_cap_for_tests(500ms);
    EXPECT_EQ(net_deadline(20'000ms), 500ms);
    EXPECT_EQ(net_deadline(100ms), 100ms);
    set_deadline_cap_for_tests(0ms);
    EXPECT_EQ(net_deadline(20'000ms), 20'000ms);
}

}  // namespace
}  // namespace corvid
