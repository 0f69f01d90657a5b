// The engine's discovery task: every task answers with exactly one event that
// carries its request number, whatever the outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "base/text.h"
#include "engine/settings_discovery.h"

namespace corvid {
namespace {

// Starts two discovery tasks on one event channel and files their answers by request number,
// because the tasks may finish in either order.
TEST(SettingsDiscoveryTask, EveryTaskSendsOneEventWithItsNumber) {
    set_english(true);
    Runtime rt;
    auto shared = std::make_shared<EngineShared>();
    shared->events = std::make_shared<EventChannel>();
    std::atomic<int> repaints{0};
    shared->repaint = [&repaints] { ++repaints; };
    // Nothing follows the @, so this task has to answer with an error; the other address has outer
    // spaces and a capitalised domain and must still be recognised.
    rt.spawn(settings_discovery_task(rt, shared, 41, "a@"));
    rt.spawn(settings_discovery_task(rt, shared, 42, " Someone@ICLOUD.com "));
    std::map<uint64_t, Result<ServerSettings>> got;
    for (int i = 0; i < 2; ++i) {
        auto ev = shared->events->wait_one(std::chrono::seconds(10));
        ASSERT_TRUE(ev.has_value());
        auto &d = std::get<SettingsDiscovered>(*ev);
        EXPECT_FALSE(got.count(d.request));
        got.emplace(d.request, std::move(d.outcome));
    }
    // Both answers are already taken, so an event within these 100 ms would mean that a task
    // answered twice.
    EXPECT_FALSE(shared->events->wait_one(std::chrono::milliseconds(100)).has_value());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(41).error(), "Invalid email address");
    ASSERT_TRUE(got.at(42).ok());
    EXPECT_EQ(got.at(42)->in_host, "imap.mail.me.com");
    EXPECT_EQ(got.at(42)->source, "Corvid");
    // One repaint for each event, the failed outcome included.
    EXPECT_EQ(repaints, 2);
    set_english(false);
}

}  // namespace
}  // namespace corvid
