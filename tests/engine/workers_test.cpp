// Covers an account's wake-up signal and its one-at-a-time sync lock: a
// stored wake counts once however often it was fired, an aborted waiter
// leaves no trace, the lock admits one holder at a time and comes back when
// its holder or a waiter it was handed to is aborted; and the check of all
// accounts.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <asio/experimental/awaitable_operators.hpp>

#include "engine/workers.h"
#include "trigger_wait.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Generous bound for things that must happen; short one for things that must not.
constexpr auto kSoon = 10s;
constexpr Millis kQuiet{150};

// Waits until a condition holds (bounded), for state changed by other threads.
template <class F>
bool eventually(F condition) {
    const auto end = Clock::now() + kSoon;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SyncTrigger, ManyFiresWithNobodyWaitingWakeOnce) {
    Runtime rt;
    auto trigger = std::make_shared<SyncTrigger>();
    trigger->fire();
    trigger->fire();
    trigger->fire();
    EXPECT_TRUE(rt.block_on(test::woken_within(trigger, Millis(kSoon))));
    EXPECT_FALSE(rt.block_on(test::woken_within(trigger, kQuiet)));
}

TEST(SyncTrigger, FiringWakesTheWaitingTaskAndStoresNothing) {
    Runtime rt;
    auto trigger = std::make_shared<SyncTrigger>();
    std::atomic<bool> waiting{false};
    auto woken = rt.spawn_future([](std::shared_ptr<SyncTrigger> t, std::atomic<bool> &w) -> asio::awaitable<void> {
        w = true;
        co_await t->wait();
    }(trigger, waiting));
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    std::this_thread::sleep_for(20ms);  // let the task reach its wait
    EXPECT_EQ(woken.wait_for(0s), std::future_status::timeout);
    trigger->fire();
    ASSERT_EQ(woken.wait_for(kSoon), std::future_status::ready);
    // The fire went to the waiter: no wake is left over.
    EXPECT_FALSE(rt.block_on(test::woken_within(trigger, kQuiet)));
}

TEST(SyncTrigger, AnAbortedWaiterDoesNotSwallowTheNextFire) {
    Runtime rt;
    auto trigger = std::make_shared<SyncTrigger>();
    std::atomic<bool> returned{false};
    TaskHandle task = spawn_task(rt, [](std::shared_ptr<SyncTrigger> t, std::atomic<bool> &r) -> asio::awaitable<void> {
        co_await t->wait();
        r = true;
    }(trigger, returned));
    std::this_thread::sleep_for(50ms);
    task.abort();
    ASSERT_TRUE(eventually([&] { return task.finished(); }));
    EXPECT_FALSE(returned);

    trigger->fire();
    EXPECT_TRUE(rt.block_on(test::woken_within(trigger, Millis(kSoon))));
}

// Holders record how many hold the lock at once, across a wait inside.
TEST(AccountSyncLock, AdmitsOneHolderAtATime) {
    Runtime rt;
    auto lock = AccountSyncLock::create();
    std::atomic<int> inside{0}, most{0}, done{0};
    auto holder = [](std::shared_ptr<AccountSyncLock> l, std::atomic<int> &in, std::atomic<int> &top,
                     std::atomic<int> &finished) -> asio::awaitable<void> {
        for (int round = 0; round < 3; ++round) {
            auto permit = co_await l->acquire();
            const int now = ++in;
            int seen = top.load();
            while (now > seen && !top.compare_exchange_weak(seen, now)) {
            }
            co_await sleep_for(Millis(5));
            --in;
        }
        ++finished;
    };
    for (int i = 0; i < 4; ++i) rt.spawn(holder(lock, inside, most, done));
    ASSERT_TRUE(eventually([&] { return done.load() == 4; }));
    EXPECT_EQ(most.load(), 1);
}

TEST(AccountSyncLock, AnAbortedHolderGivesThePermitBack) {
    Runtime rt;
    auto lock = AccountSyncLock::create();
    auto never = std::make_shared<SyncTrigger>();
    std::atomic<bool> holding{false};
    TaskHandle holder = spawn_task(rt, [](std::shared_ptr<AccountSyncLock> l, std::shared_ptr<SyncTrigger> t,
                                          std::atomic<bool> &h) -> asio::awaitable<void> {
        auto permit = co_await l->acquire();
        h = true;
        co_await t->wait();  // holds the permit across a wait that never ends
    }(lock, never, holding));
    ASSERT_TRUE(eventually([&] { return holding.load(); }));

    auto second = rt.spawn_future([](std::shared_ptr<AccountSyncLock> l) -> asio::awaitable<void> {
        auto permit = co_await l->acquire();
    }(lock));
    EXPECT_EQ(second.wait_for(kQuiet), std::future_status::timeout);
    holder.abort();
    EXPECT_EQ(second.wait_for(kSoon), std::future_status::ready);
}

// A waiter aborted while queued, or just after the permit was handed to it,
// must not keep the permit from the next one.
TEST(AccountSyncLock, AnAbortedWaiterDoesNotKeepThePermit) {
    Runtime rt;
    auto lock = AccountSyncLock::create();
    auto release_first = std::make_shared<SyncTrigger>();
    std::atomic<bool> holding{false};
    rt.spawn([](std::shared_ptr<AccountSyncLock> l, std::shared_ptr<SyncTrigger> t,
                std::atomic<bool> &h) -> asio::awaitable<void> {
        auto permit = co_await l->acquire();
        h = true;
        co_await t->wait();
    }(lock, release_first, holding));
    ASSERT_TRUE(eventually([&] { return holding.load(); }));

    auto waiter = [](std::shared_ptr<AccountSyncLock> l) -> asio::awaitable<void> {
        auto permit = co_await l->acquire();
    };
    TaskHandle queued = spawn_task(rt, waiter(lock));
    std::this_thread::sleep_for(30ms);
    auto last = rt.spawn_future(waiter(lock));
    std::this_thread::sleep_for(30ms);

    queued.abort();
    ASSERT_TRUE(eventually([&] { return queued.finished(); }));
    release_first->fire();
    EXPECT_EQ(last.wait_for(kSoon), std::future_status::ready);

    // The hand-over itself may meet the abort: the permit still comes back.
    for (int round = 0; round < 20; ++round) {
        auto permit = rt.block_on(lock->acquire());
        TaskHandle racing = spawn_task(rt, waiter(lock));
        std::this_thread::sleep_for(2ms);
        racing.abort();
        permit.reset();
        ASSERT_TRUE(eventually([&] { return racing.finished(); }));
        auto again = rt.spawn_future(waiter(lock));
        ASSERT_EQ(again.wait_for(kSoon), std::future_status::ready) << "round " << round;
    }
}

// A runtime that ends while one task holds the lock and others wait for it
// (the program closing mid-pass) leaves the lock free for whoever comes next.
TEST(AccountSyncLock, IsFreeAfterTheRuntimeOfItsHoldersEnds) {
    auto lock = AccountSyncLock::create();
    {
        Runtime doomed;
        auto never = std::make_shared<SyncTrigger>();
        std::atomic<int> holding{0};
        auto hold = [](std::shared_ptr<AccountSyncLock> l, std::shared_ptr<SyncTrigger> t,
                       std::atomic<int> &h) -> asio::awaitable<void> {
            auto permit = co_await l->acquire();
            ++h;
            co_await t->wait();
        };
        for (int i = 0; i < 3; ++i) doomed.spawn(hold(lock, never, holding));
        ASSERT_TRUE(eventually([&] { return holding.load() == 1; }));
        std::this_thread::sleep_for(30ms);
    }
    Runtime next;
    auto again = next.spawn_future([](std::shared_ptr<AccountSyncLock> l) -> asio::awaitable<void> {
        auto permit = co_await l->acquire();
    }(lock));
    EXPECT_EQ(again.wait_for(kSoon), std::future_status::ready);
}

// Removing an account after the program's runtime ended must not reach for it.
TEST(TaskHandle, AbortingATaskWhoseRuntimeEndedDoesNothing) {
    TaskHandle task;
    {
        Runtime gone;
        auto never = std::make_shared<SyncTrigger>();
        task = spawn_task(gone, [](std::shared_ptr<SyncTrigger> t) -> asio::awaitable<void> {
            co_await t->wait();
        }(never));
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(task.finished());
    }
    EXPECT_TRUE(task.finished());
    task.abort();
}

TEST(Workers, CheckAllWakesEveryWorkerOrSaysThereIsNone) {
    Runtime rt;
    auto channel = std::make_shared<EventChannel>();
    EngineShared shared{channel, {}};
    WorkerMap map;
    check_all_now(map, shared);
    auto events = channel->drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(std::get<event::Info>(events[0]).text.empty());

    map.workers[3];
    map.workers[9];
    check_all_now(map, shared);
    EXPECT_TRUE(channel->drain().empty());
    for (auto &[id, worker] : map.workers) EXPECT_TRUE(rt.block_on(test::woken_within(worker.wake, kQuiet))) << id;

    wake_worker(map, 3);
    wake_worker(map, 5);  // no such worker: nothing
    EXPECT_TRUE(rt.block_on(test::woken_within(map.workers[3].wake, kQuiet)));
    EXPECT_FALSE(rt.block_on(test::woken_within(map.workers[9].wake, kQuiet)));
}

}  // namespace
}  // namespace corvid
