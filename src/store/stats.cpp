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
    c.messages = count("SELECT COUNT(*) FROM messages");
    c.unread = count("SELECT COUNT(*) FROM messages WHERE seen=0");
    c.unread_inbox = count_unread_inbox(db);
    c.contacts = count("SELECT COUNT(*) FROM contacts");
    c.pending_ops = count("SELECT COUNT(*) FROM ops");
    c.outbox_pending = count_pending_outbox(db);
    c.bodies = count("SELECT COUNT(*) FROM bodies");
    c.sent = count("SELECT COUNT(*) FROM outbox WHERE state='sent'");
    return c;
}

std::string store_file(const DbLock &db) {
    const char *name = sqlite3_db_filename(db->raw(), "main");
    return name ? std::string(name) : std::string();
}

}  // namespace corvid
