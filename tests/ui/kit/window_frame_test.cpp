// The window frame's count of title-area presses that the window manager took:
// which press sequences make a double click; and the frames owed after input
// before a window may wait idle.
#include "ui/kit/window_frame.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(TitlePresses, SecondPressWithinTimeAndDistanceCompletesADoubleClick) {
    struct Press {
        uint32_t ms;
        float x, y;
    };
    const struct {
        const char *what;
        std::vector<Press> presses;
        std::vector<bool> doubles;
    } cases[] = {
        {"quick pair", {{1000, 600, 15}, {1200, 601, 16}}, {false, true}},
        {"exactly the limit", {{1000, 600, 15}, {1300, 606, 15}}, {false, true}},
        {"too slow", {{1000, 600, 15}, {1301, 600, 15}}, {false, false}},
        {"too far", {{1000, 600, 15}, {1100, 607, 15}}, {false, false}},
        {"a third press starts over", {{1000, 600, 15}, {1100, 600, 15}, {1200, 600, 15}}, {false, true, false}},
        {"a slow press is the first of a new pair", {{1000, 600, 15}, {2000, 50, 5}, {2100, 50, 5}}, {false, false, true}},
        {"the tick counter wraps", {{0xFFFFFFA0u, 600, 15}, {0x40, 600, 15}}, {false, true}},
    };
    for (const auto &c : cases) {
        TitlePresses presses(300, 6);
        std::vector<bool> got;
        for (const Press &p : c.presses) got.push_back(presses.press(p.ms, ImVec2(p.x, p.y)));
        EXPECT_EQ(got, c.doubles) << c.what;
    }
}

TEST(SettleFrames, TwoFramesFollowEveryFrameThatTookAnEvent) {
    // Each frame: whether it took an event; then whether another must follow.
    const struct {
        const char *what;
        std::vector<bool> events;
        std::vector<bool> more;
    } cases[] = {
        {"idle from the start", {false, false}, {false, false}},
        {"one event, then two frames", {true, false, false, false}, {true, true, false, false}},
        {"an event while settling starts the count again", {true, false, true, false, false},
         {true, true, true, true, false}},
        {"events in a row", {true, true, false, false}, {true, true, true, false}},
    };
    for (const auto &c : cases) {
        SettleFrames settle;
        std::vector<bool> got;
        for (bool event : c.events) {
            settle.frame_done(event);
            got.push_back(settle.pending());
        }
        EXPECT_EQ(got, c.more) << c.what;
    }
}

}  // namespace
}  // namespace corvid
