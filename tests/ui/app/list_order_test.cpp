// Date groups under two time-zone rules, the display list of headings, rows
// and "Others", and the important senders' order within each group.
#include "ui/app/list_order.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "base/local_time.h"
#include "support/scoped_tz.h"

namespace corvid {
namespace {

// The instant of a local wall time under the TZ in force.
int64_t at(int64_t y, int m, int d, int hh = 12, int mm = 0) {
    // The zone may have changed since the last call, so the rules are read again before the wall
    // time is converted.
    refresh_time_zone();
    const auto t = from_local(y, m, d, hh, mm, 0);
    // A fatal assertion cannot be used in a function that returns a value, so a failed conversion
    // is reported here and the caller goes on with 0.
    EXPECT_TRUE(t.has_value()) << y << "-" << m << "-" << d << " " << hh << ":" << mm;
    return t.value_or(0);
}

// Today is a plain date, while the message has a local wall time that at() turns into an instant
// under the zone being tested.
struct GroupCase {
    const char *what;
    int64_t today_y;
    int today_m, today_d;
    int64_t y;
    int m, d, hh, mm;
    ListGroup want;
};

TEST(DateGroups, CalendarRulesUnderTwoTimeZones) {
    using G = ListGroup;
    // The day rules come before the week rules and those before the month rules. With Monday 8
    // June as today, last week is 1 to 7 June: the 7th is Yesterday, the 1st is LastWeek, and 31
    // May, a day earlier, falls through to LastMonth. For Thursday 15 January last week is 5 to 11
    // January, so the 3rd is EarlierThisMonth; 20 December is LastMonth across the year's end, and
    // 1 January 2025 is Older because the year counts too.
    const GroupCase cases[] = {
        // 2026-06-08 is a Monday.
        {"a date in the future", 2026, 6, 8, 2026, 6, 20, 9, 0, G::Today},
        {"Monday: Sunday", 2026, 6, 8, 2026, 6, 7, 12, 0, G::Yesterday},
        {"Monday: Saturday", 2026, 6, 8, 2026, 6, 6, 12, 0, G::LastWeek},
        {"Monday: the Monday before", 2026, 6, 8, 2026, 6, 1, 12, 0, G::LastWeek},
        {"Monday: the Sunday before that", 2026, 6, 8, 2026, 5, 31, 12, 0, G::LastMonth},
        {"Tuesday: Monday", 2026, 6, 9, 2026, 6, 8, 12, 0, G::Yesterday},
        {"Tuesday: Sunday", 2026, 6, 9, 2026, 6, 7, 12, 0, G::LastWeek},
        {"Tuesday: the Monday a week before", 2026, 6, 9, 2026, 6, 1, 12, 0, G::LastWeek},
        {"Sunday: Friday", 2026, 6, 14, 2026, 6, 12, 12, 0, G::EarlierThisWeek},
        {"Sunday: Monday", 2026, 6, 14, 2026, 6, 8, 12, 0, G::EarlierThisWeek},
        {"Sunday: Sunday before", 2026, 6, 14, 2026, 6, 7, 12, 0, G::LastWeek},
        {"Sunday: Monday a week before", 2026, 6, 14, 2026, 6, 1, 12, 0, G::LastWeek},
        {"Sunday: two weeks back", 2026, 6, 14, 2026, 5, 31, 12, 0, G::LastMonth},
        // 2026-01-15 is a Thursday.
        {"15 January: 20 December", 2026, 1, 15, 2025, 12, 20, 12, 0, G::LastMonth},
        {"15 January: 20 November", 2026, 1, 15, 2025, 11, 20, 12, 0, G::Older},
        {"15 January: 3 January", 2026, 1, 15, 2026, 1, 3, 12, 0, G::EarlierThisMonth},
        {"15 January: 1 January a year before", 2026, 1, 15, 2025, 1, 1, 12, 0, G::Older},
        // A day of last week in the previous month is still last week (2026-03-03 is a Tuesday).
        {"3 March: 28 February", 2026, 3, 3, 2026, 2, 28, 12, 0, G::LastWeek},
        {"local evening before", 2026, 6, 9, 2026, 6, 8, 23, 30, G::Yesterday},
        {"just after local midnight", 2026, 6, 9, 2026, 6, 9, 0, 30, G::Today},
    };
    for (const char *tz : {test::kTzEast, test::kTzWest}) {
        test::ScopedTz zone(tz);
        for (const GroupCase &c : cases) {
            const int64_t today = days_from_civil(c.today_y, c.today_m, c.today_d);
            // at() has to run inside the zone's scope: the same wall time is another instant in
            // each zone, and the expected group is the same in both.
            EXPECT_EQ(date_group(at(c.y, c.m, c.d, c.hh, c.mm), today), c.want) << tz << ": " << c.what;
        }
        const int64_t today = days_from_civil(2026, 6, 9);
        // Instant 0 is in 1970 and simply old. The two extremes must not overflow the day
        // arithmetic; the largest one gives Older, unlike an ordinary future date, which gives
        // Today.
        EXPECT_EQ(date_group(0, today), G::Older) << tz;
        EXPECT_EQ(date_group(std::numeric_limits<int64_t>::max(), today), G::Older) << tz;
        EXPECT_EQ(date_group(std::numeric_limits<int64_t>::min(), today), G::Older) << tz;
    }
}

TEST(DateGroups, TheOffsetOfTheMessagesOwnInstantDecides) {
    test::ScopedTz zone(test::kTzEast);
    // Monday 26 October 2026, the day after summer time ended. 00:30 on Sunday
    // in summer time (+3) is 21:30 UTC on Saturday: with today's +2 it would
    // read as Saturday, last week.
    const int64_t sunday_0030 = at(2026, 10, 25, 0, 30);
    // Read with +3 the instant falls on Sunday the 25th, the day before the Monday passed as
    // today.
    EXPECT_EQ(date_group(sunday_0030, days_from_civil(2026, 10, 26)), ListGroup::Yesterday);
}

// The display list counts groups for every row of every frame without asking
// the time-zone rules about most of them: its groups must be date_group's.
TEST(DateGroups, TheListsGroupsAreDateGroupsNearEveryBoundary) {
    // POSIX zone strings count west as positive, so "<+14>-14" is 14 hours ahead of UTC and
    // "<-12>12" is 12 behind. The last one is 24:59 ahead, and an hour more in summer, so a local
    // day can be more than one day number away from the UTC day.
    for (const char *tz : {test::kTzEast, test::kTzWest, "<+14>-14", "<-12>12", "XXX-24:59YYY,M3.5.0,M10.5.0"}) {
        test::ScopedTz zone(tz);
        // No at() call is made in this test, so the new zone has to be picked up here.
        refresh_time_zone();
        // The days are a Monday early in March, the Monday after summer time ended, the first day
        // of a year and a Sunday, the last day of its week.
        for (const int64_t today : {days_from_civil(2026, 3, 2), days_from_civil(2026, 10, 26),
                                    days_from_civil(2026, 1, 1), days_from_civil(2026, 6, 14)}) {
            std::vector<MessageRow> rows;
            // The dates run from 3 days after today's start in UTC to 75 days before it, far
            // enough to pass the start of the previous month for each of these days. The step is
            // 433 seconds, which does not divide 86400, so the times of day shift from one day to
            // the next and come close to midnight from both sides.
            for (int64_t t = today * 86400 + 3 * 86400; t > today * 86400 - 75 * 86400; t -= 7 * 60 + 13) {
                MessageRow r;
                r.id = static_cast<int64_t>(rows.size());
                r.date = t;
                rows.push_back(r);
            }
            const DisplayList list = build_display_list(rows, SortOrder::DateDesc, today, {}, {});
            // No row here is pinned, so a row listed before the first heading is counted as wrong.
            ListGroup heading = ListGroup::Pinned;
            // Mismatches are counted and checked once, so a broken rule gives one failure for each
            // zone and day instead of thousands.
            size_t wrong = 0;
            for (const ListItem &item : list.items) {
                if (item.kind == ListItem::Kind::Heading) heading = item.group;
                if (item.kind == ListItem::Kind::Row && heading != date_group(rows[item.index].date, today)) ++wrong;
            }
            EXPECT_EQ(wrong, 0u) << tz << " today " << today;
        }
    }
}

// The defaults give an unpinned row from a sender who is in none of the important sets, until a
// test adds that address.
MessageRow row(int64_t id, int64_t date, const char *from = "someone@example.com", bool pinned = false) {
    MessageRow r;
    r.id = id;
    r.date = date;
    r.from_addr = from;
    r.pinned = pinned;
    return r;
}

// The display list as one line: H<group>:<count> for a heading, R<id>, and O for "Others".
std::string shape(const DisplayList &list, const std::vector<MessageRow> &rows) {
    std::string out;
    for (const ListItem &item : list.items) {
        if (!out.empty()) out += ' ';
        switch (item.kind) {
            case ListItem::Kind::Heading:
                // For a heading, index holds the number of messages in the group; for a row it is
                // the position in rows. Mixing the two up would read the wrong row.
                out += "H" + std::to_string(static_cast<int>(item.group)) + ":" + std::to_string(item.index);
                break;
            case ListItem::Kind::Row: out += "R" + std::to_string(rows[item.index].id); break;
            case ListItem::Kind::Others: out += "O"; break;
        }
    }
    return out;
}

// The expected list is written in the notation of shape().
struct ListCase {
    const char *what;
    SortOrder sort;
    std::set<ListGroup> collapsed;
    std::set<std::string> important;
    const char *want;
};

TEST(DisplayList, HeadingsRowsOthersAndCollapsedCounts) {
    test::ScopedTz zone(test::kTzEast);
    const int64_t today = days_from_civil(2026, 6, 9);  // a Tuesday
    // The other dates are offsets from this noon, so a minute or two either way cannot cross
    // midnight and change a row's group.
    const int64_t noon = at(2026, 6, 9, 12, 0);
    // Pinned first, then by date as the engine delivers them; 6 is from an
    // important sender written in capitals, and the pinned 7 is an old one.
    const std::vector<MessageRow> rows = {
        row(7, noon - 400 * 86400, "boss@vip.example", true),
        row(1, noon, "Boss@VIP.example"),
        row(2, noon - 60, "a@example.com"),
        row(3, noon - 120, "b@example.com"),
        row(4, noon - 86400, "c@example.com"),
        row(5, noon - 400 * 86400, "d@example.com"),
    };
    const std::set<std::string> vip = {"boss@vip.example"};
    using G = ListGroup;
    // "Others" stands between the last important row of a group and the first other one. Today has
    // R1 and then R2 and R3, so O comes after R1; the Pinned group holds only the important R7 and
    // gets none, and neither does a group without an important sender. Sorted by sender, subject
    // or size there are no headings, so the collapsed set hides nothing.
    const ListCase cases[] = {
        {"no important senders", SortOrder::DateDesc, {}, {}, "H7:1 R7 H0:3 R1 R2 R3 H1:1 R4 H6:1 R5"},
        {"Others after the important sender", SortOrder::DateDesc, {}, vip,
         "H7:1 R7 H0:3 R1 O R2 R3 H1:1 R4 H6:1 R5"},
        {"a collapsed group keeps its heading and count", SortOrder::DateDesc, {G::Today}, vip,
         "H7:1 R7 H0:3 H1:1 R4 H6:1 R5"},
        {"two collapsed", SortOrder::DateAsc, {G::Pinned, G::Yesterday}, vip, "H7:1 H0:3 R1 O R2 R3 H1:1 H6:1 R5"},
        {"sender order: rows only", SortOrder::From, {G::Today}, vip, "R7 R1 R2 R3 R4 R5"},
        {"subject order", SortOrder::Subject, {}, vip, "R7 R1 R2 R3 R4 R5"},
        {"size order", SortOrder::Size, {G::Pinned}, vip, "R7 R1 R2 R3 R4 R5"},
    };
    for (const ListCase &c : cases) {
        const DisplayList list = build_display_list(rows, c.sort, today, c.collapsed, c.important);
        EXPECT_EQ(shape(list, rows), c.want) << c.what;
        // Each top is the sum of the heights before it. In the second case the tops run 0, 30, 96,
        // 126, 192, 216, 282, 348, 378, 444, 474 and the content height is 540: four headings of
        // 30, six rows of 66 and one "Others" of 24. These are whole numbers that a float holds
        // exactly, so they are compared for equality.
        float top = 0;
        for (size_t i = 0; i < list.items.size(); ++i) {
            EXPECT_EQ(list.tops[i], top) << c.what;
            const float h = list.items[i].kind == ListItem::Kind::Heading ? 30.f
                            : list.items[i].kind == ListItem::Kind::Row   ? 66.f
                                                                          : 24.f;
            EXPECT_EQ(list.heights[i], h) << c.what;
            top += h;
        }
        EXPECT_EQ(list.content_height, top) << c.what;
    }
    EXPECT_TRUE(build_display_list({}, SortOrder::DateDesc, today, {}, vip).items.empty());
}

TEST(DisplayList, AGroupSplitInTwoRunsCountsBothWhenCollapsed) {
    test::ScopedTz zone(test::kTzEast);
    const int64_t today = days_from_civil(2026, 6, 9);
    const int64_t noon = at(2026, 6, 9, 12, 0);
    // Row 3 is from today but stands after a row of yesterday, so Today has two runs. Each of its
    // headings carries the group's full count of 2 and not the 1 of its own run.
    const std::vector<MessageRow> rows = {row(1, noon), row(2, noon - 86400), row(3, noon - 60)};
    EXPECT_EQ(shape(build_display_list(rows, SortOrder::DateDesc, today, {ListGroup::Today}, {}), rows),
              "H0:2 H1:1 R2 H0:2");
}

// The kept display list is the one build_display_list gives after every
// kind of change a frame can meet, and frames without a change build none.
TEST(DisplayList, TheKeptListFollowsEveryChangeAndIsBuiltOnlyOnChange) {
    test::ScopedTz zone(test::kTzEast);
    const int64_t today = days_from_civil(2026, 6, 9);
    const int64_t noon = at(2026, 6, 9, 12, 0);
    // Holds what the cache takes as input, so that a change can alter one part and leave the
    // others as they were.
    struct State {
        std::vector<MessageRow> rows;
        SortOrder sort = SortOrder::DateDesc;
        int64_t today = 0;
        std::set<ListGroup> collapsed;
        std::set<std::string> important;
    };
    State st{{row(1, noon), row(2, noon - 60, "boss@vip.example"), row(3, noon - 86400), row(4, noon - 400 * 86400)},
             SortOrder::DateDesc, today, {}, {"boss@vip.example"}};
    // The changes build on one another: ids 1 2 3 4 become 1 3 4, then 9 1 3 4, then 9 8 3 4, and
    // so on. The row numbers in the later steps rely on this order, and the step that clears the
    // rows has to stay last.
    const std::pair<const char *, std::function<void(State &)>> changes[] = {
        {"nothing", [](State &) {}},
        {"a row removed", [](State &s) { s.rows.erase(s.rows.begin() + 1); }},
        {"a row added", [&](State &s) { s.rows.insert(s.rows.begin(), row(9, noon + 60, "boss@vip.example")); }},
        {"another row in a row's place", [&](State &s) { s.rows[1] = row(8, noon - 30); }},
        {"a row pinned", [](State &s) { s.rows[2].pinned = true; }},
        {"a row's date", [](State &s) { s.rows[0].date -= 2 * 86400; }},
        {"a row's sender", [](State &s) { s.rows[1].from_addr = "boss@vip.example"; }},
        {"the rows replaced by as many others",
         [&](State &s) {
             // The new row is complete, with its own copy of the sender, before it overwrites r,
             // so reading from r here is fine. Ids change while dates, senders and the number of
             // rows stay.
             for (auto &r : s.rows) r = row(r.id + 100, r.date, r.from_addr.c_str(), r.pinned);
         }},
        {"the sort", [](State &s) { s.sort = SortOrder::DateAsc; }},
        {"a group collapsed", [](State &s) { s.collapsed.insert(ListGroup::Today); }},
        {"an important sender added", [](State &s) { s.important.insert("someone@example.com"); }},
        {"the day turned", [](State &s) { ++s.today; }},
        {"every row gone", [](State &s) { s.rows.clear(); }},
    };
    DisplayListCache cache;
    uint64_t builds = 0;
    for (const auto &[what, change] : changes) {
        change(st);
        // The expected list is built directly from the same state, outside the cache, so it does
        // not add to cache.builds().
        const std::string want = shape(build_display_list(st.rows, st.sort, st.today, st.collapsed, st.important), st.rows);
        const DisplayList &kept = cache.get(st.rows, st.sort, st.today, st.collapsed, st.important);
        EXPECT_EQ(shape(kept, st.rows), want) << what;
        // shape() does not show heights, so the content height is compared on its own.
        EXPECT_EQ(kept.content_height,
                  build_display_list(st.rows, st.sort, st.today, st.collapsed, st.important).content_height)
            << what;
        const uint64_t after_change = cache.builds();
        // A change may cost at most one build. Together with the total checked after the loop this
        // means exactly one for each step.
        EXPECT_LE(after_change, builds + 1) << what;
        builds = after_change;
        // The next frames, unchanged, keep it.
        for (int frame = 0; frame < 3; ++frame) (void)cache.get(st.rows, st.sort, st.today, st.collapsed, st.important);
        // Three more calls with equal input must leave the counter where it was.
        EXPECT_EQ(cache.builds(), builds) << what;
    }
    // There are 13 steps. The one called "nothing" is the first frame, which has no list to keep
    // yet, so it costs a build as well.
    EXPECT_EQ(builds, std::size(changes)) << "one build for the first frame and one for each change but the first";
}

// want lists the row ids in the order expected after the call.
struct FloatCase {
    const char *what;
    SortOrder sort;
    std::set<std::string> important;
    std::vector<int64_t> want;
};

TEST(ImportantSenders, LeadTheirGroupAndNothingElseMoves) {
    test::ScopedTz zone(test::kTzWest);
    const int64_t today = days_from_civil(2026, 6, 9);
    const int64_t noon = at(2026, 6, 9, 12, 0);
    // Ids follow the delivered order, so an order that is left alone reads 1 to 9. Row 9 is from
    // yesterday but stands after row 8 of last week, which splits yesterday in two.
    const std::vector<MessageRow> rows = {
        row(1, noon - 900 * 86400, "x@example.com", true),
        row(2, noon - 800 * 86400, "vip@example.com", true),
        row(3, noon, "a@example.com"),
        row(4, noon - 60, "VIP@Example.com"),
        row(5, noon - 120, "b@example.com"),
        row(6, noon - 180, "\u00C9LISE@example.com"),  // lower-cased in full: élise
        row(7, noon - 86400, "c@example.com"),
        row(8, noon - 2 * 86400, "vip@example.com"),  // a Sunday: last week
        row(9, noon - 60 - 86400, "d@example.com"),   // yesterday again: joined to its first run
    };
    const std::set<std::string> vip = {"vip@example.com", "\u00E9lise@example.com"};
    // Pinned 1 2 becomes 2 1, and today's 3 4 5 6 becomes 4 6 3 5: important rows lead and each
    // part keeps its order. Yesterday's 7 and 9 are joined ahead of 8, because groups stay in the
    // order in which they first appear. DateAsc gives the same result for the same input, so the
    // dates themselves are not sorted here.
    const FloatCase cases[] = {
        {"date order", SortOrder::DateDesc, vip, {2, 1, 4, 6, 3, 5, 7, 9, 8}},
        {"oldest first", SortOrder::DateAsc, vip, {2, 1, 4, 6, 3, 5, 7, 9, 8}},
        {"no important senders", SortOrder::DateDesc, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"sender order", SortOrder::From, vip, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"size order", SortOrder::Size, vip, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const FloatCase &c : cases) {
        // The function reorders its argument in place, so each case starts from a fresh copy.
        std::vector<MessageRow> got = rows;
        float_important_senders(got, c.important, c.sort, today);
        std::vector<int64_t> ids;
        for (const auto &r : got) ids.push_back(r.id);
        EXPECT_EQ(ids, c.want) << c.what;
    }
    // The set holds lower-case addresses and the sender is lower-cased before the lookup, beyond
    // ASCII too. The whole address has to match: one that lacks the last letter is not found.
    EXPECT_TRUE(is_vip_address(vip, "\u00C9lise@EXAMPLE.com"));
    EXPECT_FALSE(is_vip_address({}, "vip@example.com"));
    EXPECT_FALSE(is_vip_address(vip, "vip@example.co"));
}

}  // namespace
}  // namespace corvid
