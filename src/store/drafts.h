// The draft record, its JSON document and the `drafts` table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

// A message being written. Fields in document order.
struct Draft {
    int64_t id = 0;
    int64_t account_id = 0;
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;
    std::string in_reply_to;
    std::string references;
    bool read_receipt = false;
    uint8_t priority = 0;
    int64_t updated = 0;

    bool operator==(const Draft &) const = default;
};

// The compact JSON document of a draft.
std::string write_draft_json(const Draft &draft);
// Reads a draft document strictly; any violation is an error.
Result<Draft> read_draft_json(std::string_view text);
// Stores the draft (new row for id 0, or when its row is gone) and sets its
// `updated` and, for a new row, its `id`. The store's error when nothing was
// written: a failed update keeps the stored version and the id, a failed
// insert leaves id 0 (so the next save inserts).
Result<void> save_draft(const DbLock &db, Draft &draft);
// Every stored draft, newest first; unreadable documents list as empty drafts.
std::vector<Draft> list_drafts(const DbLock &db);

}  // namespace corvid
