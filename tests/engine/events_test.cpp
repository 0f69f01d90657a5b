#include <gtest/gtest.h>

#include "engine/shared.h"

namespace corvid {
namespace {

TEST(EngineEvents, EmitQueuesInOrderAndAsksForRepaint) {
    auto channel = std::make_shared<EventChannel>();
    int repaints = 0;
    EngineShared shared{channel, [&repaints] { ++repaints; }};
    shared.emit(ConnectionTested{7, ok()});
    shared.emit(ConnectionTested{8, fail("IMAP: no")});
    auto events = channel->drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<ConnectionTested>(events[0]).request, 7u);
    EXPECT_TRUE(std::get<ConnectionTested>(events[0]).outcome.ok());
    EXPECT_EQ(std::get<ConnectionTested>(events[1]).outcome.error(), "IMAP: no");
    EXPECT_EQ(repaints, 2);
    EXPECT_TRUE(channel->drain().empty());
}

TEST(EngineEvents, EventsForAGoneReceiverAreDropped) {
    auto channel = std::make_shared<EventChannel>();
    EngineShared shared{channel, {}};
    channel->close();
    shared.emit(ConnectionTested{1, ok()});  // no repaint handle, no receiver: no failure
    EXPECT_TRUE(channel->drain().empty());
    EngineShared nothing{};
    nothing.emit(ConnectionTested{2, ok()});
}

}  // namespace
}  // namespace corvid
