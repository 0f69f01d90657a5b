// Whole-store counts.
#include "store/stats.h"

#include <sqlite3.h>

#include "store/messages.h"
#include "store/outbox.h"

namespace corvid {

StoreCounts count_store(const DbLock &db) {
    auto count = [&](const char *sql) { return query_int(db, sql).value_or(0); };
    StoreCounts c;
    c.accounts = count("SELECT COUNT(*) FROM accounts WHERE kind<>'local'");
    c.folders = count("SELECT COUNT(*) FROM folders");
    c.messages = count_messages(db);
    c.unread = count_unread(db);
    c.unread_inbox = count_unread_inbox(db);
    c.contacts = count("SELECT COUNT(*) FROM contacts");
    c.pending_ops = count("SELECT COUNT(*) FROM ops");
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
