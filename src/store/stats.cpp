// Whole-store counts.
#include "store/stats.h"

#include <sqlite3.h>

#include "store/messages.h"
#include "store/outbox.h"

namespace corvid {

namespace {

// A table's row count as the store keeps it (see row_counts in the schema);
// counted row by row in a store that has no kept count.
int64_t kept_rows(const DbLock &db, const char *name, const char *recount) {
    if (auto kept = query_int(db, "SELECT total FROM row_counts WHERE name=?", name)) return *kept;
    return query_int(db, recount).value_or(0);
}

}  // namespace

StoreCounts count_store(const DbLock &db) {
    auto count = [&](const char *sql) { return query_int(db, sql).value_or(0); };
    StoreCounts c;
    c.accounts = count("SELECT COUNT(*) FROM accounts WHERE kind<>'local'");
    c.folders = count("SELECT COUNT(*) FROM folders");
    c.messages = count_messages(db);
    c.unread = count_unread(db);
    c.unread_inbox = count_unread_inbox(db);
    c.contacts = kept_rows(db, "contacts", "SELECT COUNT(*) FROM contacts");
    c.pending_ops = kept_rows(db, "ops", "SELECT COUNT(*) FROM ops");
    c.outbox_pending = count_pending_outbox(db);
    return c;
}

int64_t count_stored_bodies(const DbLock &db) { return query_int(db, "SELECT COUNT(*) FROM bodies").value_or(0); }

int64_t count_sent_outbox(const DbLock &db) {
    return query_int(db, "SELECT COUNT(*) FROM outbox WHERE state='sent'").value_or(0);
}

std::string store_file(const DbLock &db) {
    const char *name = sqlite3_db_filename(db->raw(), "main");
    return name ? std::string(name) : std::string();
}

}  // namespace corvid
