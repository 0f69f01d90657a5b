// The order of the message list: the date groups a row falls into, the
// important senders leading their group, and the display list of headings,
// rows and "Others" dividers that the list body draws.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/message_list.h"
#include "store/sort_order.h"

namespace corvid {

// A date group of the message list; `Pinned` holds the pinned rows.
enum class ListGroup : uint8_t {
    Today = 0,
    Yesterday = 1,
    EarlierThisWeek = 2,
    LastWeek = 3,
    EarlierThisMonth = 4,
    LastMonth = 5,
    Older = 6,
    Pinned = 7,
};

// The heading of a group in the interface language.
std::string group_heading(ListGroup group);

// The local calendar day (days since 1 January 1970) of the instant `now`
// under the system's time-zone rules; the day of the UTC date when the
// system cannot convert it.
int64_t local_day(int64_t now);

// The date group of a message dated `time` (Unix seconds) on the local day
// `today`: Today (also for a date in the future), Yesterday, this week
// (weeks begin on Monday), last week, this month, last month, else Older.
// A time whose local date lies outside the calendar is Older. Never Pinned.
ListGroup date_group(int64_t time, int64_t today);

// The group of a list row: Pinned for a pinned row, else its date group.
ListGroup row_group(const MessageRow &row, int64_t today);

// Whether `address`, lower-cased, is one of `important` (held lower-case);
// false at once when the set is empty.
bool is_vip_address(const std::set<std::string> &important, std::string_view address);

// Within each date group the rows of important senders come first; every
// other row keeps its place. Only in the date sorts and with important
// senders; `today` is the local day the groups are counted from.
void float_important_senders(std::vector<MessageRow> &rows, const std::set<std::string> &important, SortOrder sort,
                             int64_t today);

// One entry of the display list.
struct ListItem {
    enum class Kind : uint8_t { Heading, Row, Others };
    Kind kind = Kind::Row;
    ListGroup group = ListGroup::Today;  // Heading: its group
    uint32_t index = 0;                  // Row: the row's index; Heading: the group's row count
};

// The item heights in points.
inline constexpr float kHeadingHeight = 30, kRowHeight = 66, kOthersHeight = 24;

// The display list of one frame with each item's top and height (points from
// the top of the list content) and the content height.
struct DisplayList {
    std::vector<ListItem> items;
    std::vector<float> tops, heights;
    float content_height = 0;
};

// Builds the display list of `rows`. In the date sorts: a heading before each
// run of one group, no rows for a collapsed group (its heading then carries
// the number of the group's rows in the whole list), and "Others" after the
// important senders that lead a group. In the other sorts: one row each.
DisplayList build_display_list(const std::vector<MessageRow> &rows, SortOrder sort, int64_t today,
                               const std::set<ListGroup> &collapsed, const std::set<std::string> &important);

// The display list kept from frame to frame: built again only when what it
// is built from changed (the rows' ids, dates, pins and senders, the sort,
// the day, the collapsed groups or the important senders). Built for
// thousands of rows in every frame, it was the window thread's largest cost
// while a message was opened and marked read.
class DisplayListCache {
public:
    // The display list of build_display_list for these inputs.
    const DisplayList &get(const std::vector<MessageRow> &rows, SortOrder sort, int64_t today,
                           const std::set<ListGroup> &collapsed, const std::set<std::string> &important);
    // How many times it was built (for tests).
    uint64_t builds() const { return builds_; }

private:
    // What of a row the display list depends on; the sender only while
    // there are important senders (hashing every sender in every frame cost
    // more than building the list again).
    struct RowKey {
        int64_t id = 0, date = 0;
        size_t sender = 0;  // a hash of from_addr, or 0
        bool pinned = false;
        bool operator==(const RowKey &) const = default;
    };
    static RowKey key_of(const MessageRow &row, bool senders);
    bool built_ = false;
    uint64_t builds_ = 0;
    std::vector<RowKey> rows_;
    SortOrder sort_ = SortOrder::DateDesc;
    int64_t today_ = 0;
    std::set<ListGroup> collapsed_;
    std::set<std::string> important_;
    DisplayList list_;
};

}  // namespace corvid
