// Panel widths: the limits a stored width opens with, the list's largest
// width, and when a dragged width is written back.
#include "ui/shell/layout.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(Layout, StoredSidebarWidthOpensWithinItsLimits) {
    const struct { float stored, opens; } cases[] = {{100, 190}, {500, 420}, {250, 250}, {190, 190}, {420, 420}};
    for (const auto &c : cases) EXPECT_EQ(sidebar_start_width(c.stored), c.opens) << c.stored;
}

TEST(Layout, ListInANarrowWindowShowsLessButKeepsTheStoredWidth) {
    // 1000 wide, sidebar 250, toggle strip 40, no right pane: 710 free.
    const float m = list_max_width(1000 - 250 - kToggleStripWidth);
    EXPECT_EQ(m, 370);
    EXPECT_EQ(list_start_width(440, m), 370);
    Settings s;  // list_w 440, left_w 250
    EXPECT_FALSE(remembered_widths(s, 250, 370, m, false).has_value());
    // The largest width never drops below 300; a stored width below 280 opens at 280.
    EXPECT_EQ(list_max_width(500), 300);
    EXPECT_EQ(list_start_width(100, 900), 280);
}

TEST(Layout, AWidthIsWrittenOnlyAfterAMoveOfMoreThanTwoPointsWithTheButtonUp) {
    Settings s;
    const float m = 700;
    EXPECT_FALSE(remembered_widths(s, 251, 440, m, false).has_value());  // 1 point
    EXPECT_FALSE(remembered_widths(s, 253, 440, m, true).has_value());   // still held
    auto next = remembered_widths(s, 253, 450, m, false);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->left_w, 253);
    EXPECT_EQ(next->list_w, 450);
    // A sidebar move while the list is squeezed to M stores the sidebar alone.
    next = remembered_widths(s, 300, m - 0.5f, m, false);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->left_w, 300);
    EXPECT_EQ(next->list_w, 440);
}

}  // namespace
}  // namespace corvid
