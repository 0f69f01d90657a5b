// The message list query behind every list of messages: one folder, the
// unified views, full-text search and explicit id lists.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mime/message_fields.h"
#include "store/messages.h"
#include "store/sort_order.h"
#include "store/sqlite.h"

namespace corvid {

// The view being shown.
struct ListFilter {
    enum class Kind : uint8_t { Folder, AllInboxes, Unread, Flagged, Outbox, LocalDrafts };
    Kind kind = Kind::AllInboxes;
    int64_t folder_id = 0;  // for Kind::Folder

    static ListFilter folder(int64_t id) { return {Kind::Folder, id}; }
    static ListFilter all_inboxes() { return {Kind::AllInboxes, 0}; }
    static ListFilter unread() { return {Kind::Unread, 0}; }
    static ListFilter flagged() { return {Kind::Flagged, 0}; }
    static ListFilter outbox() { return {Kind::Outbox, 0}; }
    static ListFilter local_drafts() { return {Kind::LocalDrafts, 0}; }
};

// One row of a message list: the listed fields of the message, its size and
// flags, and what only the store keeps.
struct MessageRow : ListedFields, MailboxFields {
    int64_t id = 0;
    int64_t account_id = 0;
    int64_t folder_id = 0;
    int64_t category = 0;
    bool pinned = false;
};

// The messages of the view, pinned ones first, then in `sort` order, at most
// `limit` rows. A search text starting with "ids:" lists the given ids
// ("ids:1,2,3|title"); any other non-blank text is a full-text search over
// every folder of every account (each word a prefix, all words required).
// Without a search, snoozed messages are hidden. Never fails: any failure
// gives an empty list. The same as load_message_rows of list_message_ids,
// read in one snapshot of the store.
std::vector<MessageRow> list_messages(const DbLock &db, const ListFilter &filter, std::string_view search,
                                      SortOrder sort, int64_t limit);
// The rows of list_messages handed to `each` one at a time, in its order,
// each read only once the one before has been handed on, all in one
// snapshot of the store: a caller that writes them out as they come holds
// one row, however many there are. Nor is any list of them held: each id
// is read as the query gives it. A search in date order sorts its hits only
// when there are at most kMostSortedHits of them (sorting holds them all);
// more are found walking the store newest first, which holds a bit per
// message. The connection's page cache is kStreamedCacheKiB meanwhile.
// (`most_sorted` stands for kMostSortedHits in the tests.)
inline constexpr size_t kMostSortedHits = 131'072;
inline constexpr int64_t kStreamedCacheKiB = 2048;
void for_each_listed_message(const DbLock &db, const ListFilter &filter, std::string_view search, SortOrder sort,
                             int64_t limit, const std::function<void(const MessageRow &)> &each,
                             size_t most_sorted = kMostSortedHits);
// How the newest page of a word search in date order is read: by sorting
// every hit, or by walking the store newest first and keeping the hits until
// the page is full. Both give the same ids in the same order (equal dates
// newest first by id); `Chosen` takes the walk when the hits are a large
// enough share of the store that it reads less.
enum class SearchPlan : uint8_t { Chosen, SortHits, WalkByDate };

// The ids of list_messages, in its order, without reading the rows: what a
// caller that shows a page at a time keeps, fetching each page's rows with
// load_message_rows. Never fails: any failure gives an empty list.
std::vector<int64_t> list_message_ids(const DbLock &db, const ListFilter &filter, std::string_view search,
                                      SortOrder sort, int64_t limit, SearchPlan plan = SearchPlan::Chosen);
// The rows of the given messages in the given order; a message that no
// longer exists, or whose row cannot be read, is left out.
std::vector<MessageRow> load_message_rows(const DbLock &db, std::span<const int64_t> ids);

}  // namespace corvid
