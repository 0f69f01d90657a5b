// Counts over the whole store, for the statistics that the companion and the
// statistics window show.
#pragma once

#include <cstdint>
#include <string>

#include "store/sqlite.h"

namespace corvid {

// How much the store holds, as the companion's statistics show it. A count
// that cannot be read is 0.
struct StoreCounts {
    int64_t accounts = 0;        // mail accounts, the built-in local account left out
    int64_t folders = 0;         // every folder of every account
    int64_t messages = 0;        // every message row
    int64_t unread = 0;          // messages not seen, in any folder
    int64_t unread_inbox = 0;    // unread, not snoozed messages of inbox folders
    int64_t contacts = 0;        // contact rows
    int64_t pending_ops = 0;     // server operations waiting for replay
    int64_t outbox_pending = 0;  // outbox items queued, being sent or failed
};

// Reads every count with the caller's lock held. The message counts come from
// the counters the store keeps per folder, the contacts and operations from
// its kept row counts (a scan only where a store has none); the accounts and
// folders are counted, a few rows each. The answer costs the same at any
// size of the mail.
StoreCounts count_store(const DbLock &db);

// Messages whose raw source is stored (a walk through every stored body).
int64_t count_stored_bodies(const DbLock &db);
// Outbox items sent.
int64_t count_sent_outbox(const DbLock &db);

// The file of the connection's main database as SQLite names it (an absolute
// path); empty for a store in memory.
std::string store_file(const DbLock &db);

}  // namespace corvid
