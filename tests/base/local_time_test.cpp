// Civil-date arithmetic, local offsets, and local wall times that name no
// instant or two around a clock change.
#include "base/local_time.h"

#include <gtest/gtest.h>

#include "support/scoped_tz.h"

namespace corvid {
namespace {

TEST(LocalTime, CivilDaysBothWays) {
    const struct { int64_t y; int m, d; int64_t days; int weekday; } cases[] = {
        {1970, 1, 1, 0, 3},          {1969, 12, 31, -1, 2},      {2000, 2, 29, 11016, 1},
        {2026, 6, 9, 20613, 1},      {1600, 3, 1, -135080, 2},   {-262143, 1, 1, -96465292, 3},
        {262142, 12, 31, 95026236, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(civil_from_days(c.days), (CivilDate{c.y, c.m, c.d})) << c.days;
        EXPECT_EQ(weekday_from_days(c.days), c.weekday) << c.days;
    }
    EXPECT_EQ(floor_div(-1, 86400), -1);
    EXPECT_EQ(floor_mod(-1, 86400), 86399);
}

TEST(LocalTime, OffsetFollowsTheRulesOfThatInstant) {
    test::ScopedTz tz(test::kTzEast);
    const int64_t winter = 1767268800;  // 2026-01-01 12:00 UTC
    const int64_t summer = 1782907200;  // 2026-07-01 12:00 UTC
    EXPECT_EQ(local_offset(winter), 7200);
    EXPECT_EQ(local_offset(summer), 10800);
    const auto l = to_local(summer);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->date, (CivilDate{2026, 7, 1}));
    EXPECT_EQ(l->hour, 15);
    EXPECT_EQ(l->weekday, 2);
    // Past the calendar's last year there is no local time.
    EXPECT_FALSE(to_local(days_from_civil(262143, 1, 2) * 86400));
    EXPECT_FALSE(to_local(INT64_MAX));
}

TEST(LocalTime, WallTimesAroundClockChanges) {
    test::ScopedTz tz(test::kTzEast);
    // 29 March 2026: 03:00 becomes 04:00; 25 October 2026: 04:00 becomes 03:00.
    EXPECT_FALSE(from_local(2026, 3, 29, 3, 30, 0));   // skipped: no instant
    EXPECT_FALSE(from_local(2026, 10, 25, 3, 30, 0));  // repeated: two instants
    EXPECT_EQ(from_local(2026, 3, 29, 2, 59, 0), 1774745940);
    EXPECT_EQ(from_local(2026, 3, 29, 4, 0, 0), 1774746000);
    EXPECT_EQ(from_local(2026, 7, 1, 15, 0, 0), 1782907200);
    EXPECT_EQ(from_local(2026, 1, 1, 14, 0, 0), 1767268800);
    test::ScopedTz utc("UTC0");
    EXPECT_EQ(from_local(1969, 12, 31, 23, 59, 59), -1);  // a real instant, not a failure
    EXPECT_EQ(from_local(2026, 3, 29, 3, 30, 0), 1774755000);
}

}  // namespace
}  // namespace corvid
