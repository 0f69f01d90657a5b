// Date groups, the important senders' order and the display list.
#include "ui/app/list_order.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>

#include "base/local_time.h"
#include "base/text.h"
#include "base/unicode_case.h"

namespace corvid {
namespace {

// Wider than any UTC offset a time-zone rule can give (POSIX allows 24:59:59,
// and summer time an hour more).
constexpr int64_t kMaxOffset = 26 * 3600;
// Day numbers whose count from 1 January of year 1 (day 719,163 is 1970-01-01)
// fits a signed 32-bit integer.
constexpr int64_t kFirstDay = std::numeric_limits<int32_t>::min() - int64_t{719163};
constexpr int64_t kLastDay = std::numeric_limits<int32_t>::max() - int64_t{719163};

// The first and last day numbers of the calendar the date texts can name.
struct CalendarDays {
    int64_t first, last;
};

const CalendarDays &calendar_days() {
    static const CalendarDays days{std::max(kFirstDay, days_from_civil(kCalendarMinYear, 1, 1)),
                                   std::min(kLastDay, days_from_civil(kCalendarMaxYear, 12, 31))};
    return days;
}

bool day_in_calendar(int64_t day) { return day >= calendar_days().first && day <= calendar_days().last; }

// What the groups are counted from: today's day number and weekday, and the
// day numbers on which this month and the last one start.
struct TodayInfo {
    int64_t days = 0;
    int weekday = 0;
    int64_t month_start = 0;
    int64_t last_month_start = 0;
};

TodayInfo today_info(int64_t today) {
    TodayInfo t;
    t.days = today;
    const CivilDate date = civil_from_days(today);
    t.weekday = weekday_from_days(today);
    t.month_start = days_from_civil(date.year, date.month, 1);
    t.last_month_start = date.month == 1 ? days_from_civil(date.year - 1, 12, 1)
                                         : days_from_civil(date.year, date.month - 1, 1);
    return t;
}

// The group of a local day. Going back from today the groups only ever move
// on (Today, Yesterday, …, Older), which the fast path below relies on.
ListGroup group_of_day(int64_t day, const TodayInfo &t) {
    if (!day_in_calendar(day)) return ListGroup::Older;
    const int64_t diff = t.days - day;
    if (diff <= 0) return ListGroup::Today;
    if (diff == 1) return ListGroup::Yesterday;
    if (diff <= t.weekday) return ListGroup::EarlierThisWeek;
    if (diff <= t.weekday + 7) return ListGroup::LastWeek;
    // Day numbers count on across months: comparisons place the day (this
    // runs for every row of every frame).
    if (day >= t.month_start) return ListGroup::EarlierThisMonth;
    if (day >= t.last_month_start) return ListGroup::LastMonth;
    return ListGroup::Older;
}

// The local day of `time` with the offset the system's rules give there.
ListGroup exact_group(int64_t time, const TodayInfo &t) {
    const int64_t day = floor_div(time, 86400);
    if (!day_in_calendar(day)) return ListGroup::Older;
    const auto offset = local_offset(time);
    if (!offset) return ListGroup::Older;
    const int64_t second = time - day * 86400 + *offset;
    return group_of_day(day + (second >= 86400 ? 1 : 0) - (second < 0 ? 1 : 0), t);
}

// Groups for many rows against one today. The local day lies within a day of
// the UTC one, so a time far enough from every group boundary needs no look
// at the time-zone rules: only rows within a day of a boundary ask for the
// offset (the lists are rebuilt every frame, over up to 30,000 rows).
struct GroupCounter {
    TodayInfo today;
    ListGroup operator()(int64_t time) const {
        if (time > std::numeric_limits<int64_t>::min() + kMaxOffset &&
            time < std::numeric_limits<int64_t>::max() - kMaxOffset) {
            const ListGroup early = group_of_day(floor_div(time - kMaxOffset, 86400), today);
            const ListGroup late = group_of_day(floor_div(time + kMaxOffset, 86400), today);
            if (early == late && day_in_calendar(floor_div(time, 86400))) return early;
        }
        return exact_group(time, today);
    }
    ListGroup of(const MessageRow &row) const { return row.pinned ? ListGroup::Pinned : (*this)(row.date); }
};

bool date_sort(SortOrder sort) { return sort == SortOrder::DateDesc || sort == SortOrder::DateAsc; }

}  // namespace

std::string group_heading(ListGroup group) {
    switch (group) {
        case ListGroup::Today: return tr("Днес", "Today");
        case ListGroup::Yesterday: return tr("Вчера", "Yesterday");
        case ListGroup::EarlierThisWeek: return tr("По-рано тази седмица", "Earlier this week");
        case ListGroup::LastWeek: return tr("Миналата седмица", "Last week");
        case ListGroup::EarlierThisMonth: return tr("По-рано този месец", "Earlier this month");
        case ListGroup::LastMonth: return tr("Миналия месец", "Last month");
        case ListGroup::Older: return tr("По-стари", "Older");
        case ListGroup::Pinned: return tr("Закачени", "Pinned");
    }
    return {};
}

int64_t local_day(int64_t now) {
    if (const auto l = to_local(now)) return l->days;
    return floor_div(now, 86400);
}

ListGroup date_group(int64_t time, int64_t today) { return exact_group(time, today_info(today)); }

ListGroup row_group(const MessageRow &row, int64_t today) { return GroupCounter{today_info(today)}.of(row); }

bool is_vip_address(const std::set<std::string> &important, std::string_view address) {
    if (important.empty()) return false;
    bool ascii = true;
    for (unsigned char c : address) ascii = ascii && c < 0x80;
    if (!ascii) return important.contains(unicode_lower(address));
    // Plain ASCII lower-cases byte by byte, the same as the full tables give,
    // into one buffer: this runs for every row of every frame.
    thread_local std::string lower;
    lower.assign(address);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return important.contains(lower);
}

void float_important_senders(std::vector<MessageRow> &rows, const std::set<std::string> &important, SortOrder sort,
                             int64_t today) {
    if (important.empty() || !date_sort(sort) || rows.empty()) return;
    const GroupCounter group{today_info(today)};
    // Rank of each group by first appearance; the key is rank * 2 + (not important).
    std::array<int, 8> rank;
    rank.fill(-1);
    int ranks = 0;
    std::vector<uint8_t> keys(rows.size());
    std::array<size_t, 16> count{};
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto g = static_cast<size_t>(group.of(rows[i]));
        if (rank[g] < 0) rank[g] = ranks++;
        keys[i] = static_cast<uint8_t>(rank[g] * 2 + (is_vip_address(important, rows[i].from_addr) ? 0 : 1));
        ++count[keys[i]];
    }
    // A stable counting sort on the sixteen keys.
    std::array<size_t, 16> start{};
    for (size_t k = 1; k < start.size(); ++k) start[k] = start[k - 1] + count[k - 1];
    std::vector<MessageRow> sorted(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) sorted[start[keys[i]]++] = std::move(rows[i]);
    rows = std::move(sorted);
}

DisplayList build_display_list(const std::vector<MessageRow> &rows, SortOrder sort, int64_t today,
                               const std::set<ListGroup> &collapsed, const std::set<std::string> &important) {
    DisplayList out;
    if (!date_sort(sort)) {
        out.items.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            out.items.push_back({ListItem::Kind::Row, ListGroup::Today, static_cast<uint32_t>(i)});
    } else {
        const GroupCounter group{today_info(today)};
        std::array<bool, 8> folded{};
        for (ListGroup g : collapsed) folded[static_cast<size_t>(g)] = true;
        std::array<uint32_t, 8> totals{};
        out.items.reserve(rows.size() + 16);
        std::optional<ListGroup> previous;
        bool last_item_vip_row = false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const ListGroup g = group.of(rows[i]);
            ++totals[static_cast<size_t>(g)];
            if (g != previous) {
                out.items.push_back({ListItem::Kind::Heading, g, 0});
                last_item_vip_row = false;
            }
            previous = g;
            if (folded[static_cast<size_t>(g)]) continue;
            const bool vip = is_vip_address(important, rows[i].from_addr);
            if (i > 0 && !vip && last_item_vip_row) out.items.push_back({ListItem::Kind::Others, g, 0});
            out.items.push_back({ListItem::Kind::Row, g, static_cast<uint32_t>(i)});
            last_item_vip_row = vip;
        }
        for (ListItem &item : out.items)
            if (item.kind == ListItem::Kind::Heading) item.index = totals[static_cast<size_t>(item.group)];
    }
    out.tops.reserve(out.items.size());
    out.heights.reserve(out.items.size());
    float top = 0;
    for (const ListItem &item : out.items) {
        const float h = item.kind == ListItem::Kind::Heading ? kHeadingHeight
                        : item.kind == ListItem::Kind::Row   ? kRowHeight
                                                             : kOthersHeight;
        out.tops.push_back(top);
        out.heights.push_back(h);
        top += h;
    }
    out.content_height = top;
    return out;
}

DisplayListCache::RowKey DisplayListCache::key_of(const MessageRow &row, bool senders) {
    return {row.id, row.date, senders ? std::hash<std::string>{}(row.from_addr) : 0, row.pinned};
}

const DisplayList &DisplayListCache::get(const std::vector<MessageRow> &rows, SortOrder sort, int64_t today,
                                         const std::set<ListGroup> &collapsed, const std::set<std::string> &important) {
    bool same = built_ && sort == sort_ && today == today_ && rows.size() == rows_.size() && collapsed == collapsed_ &&
                important == important_;
    const bool senders = !important.empty();
    for (size_t i = 0; same && i < rows.size(); ++i) same = key_of(rows[i], senders) == rows_[i];
    if (same) return list_;
    rows_.clear();
    rows_.reserve(rows.size());
    for (const MessageRow &row : rows) rows_.push_back(key_of(row, senders));
    sort_ = sort;
    today_ = today;
    collapsed_ = collapsed;
    important_ = important;
    list_ = build_display_list(rows, sort, today, collapsed, important);
    built_ = true;
    ++builds_;
    return list_;
}

}  // namespace corvid
