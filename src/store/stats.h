// Counts over the whole store, for the statistics that the companion and the
// statistics window show.
#pragma once

#include <cstdint>
#include <string>

#include "store/sqlite.h"

namespace corvid {

// How much the store holds. A count that cannot be read is 0.
struct StoreCounts {
    int64_t accounts = 0;        // mail accounts, the built-in local account left out
    int64_t folders = 0;         // every folder of every account
    int64_t messages = 0;        // every message row
    int64_t unread = 0;          // messages not seen, in any folder
    int64_t unread_inbox = 0;    // unread, not snoozed messages of inbox folders
    int64_t contacts = 0;        // contact rows
    int64_t pending_ops = 0;     // server operations waiting for replay
    int64_t outbox_pending = 0;  // outbox items queued, being sent or failed
    int64_t bodies = 0;          // messages whose raw source is stored
    int64_t sent = 0;            // outbox items sent
};

// Reads every count with the caller's lock held.
StoreCounts count_store(const DbLock &db);

// The file of the connection's main database as SQLite names it (an absolute
// path); empty for a store in memory.
std::string store_file(const DbLock &db);

}  // namespace corvid
