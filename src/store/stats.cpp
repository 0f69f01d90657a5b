// Whole-store counts.
#include "store/stats.h"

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
    return c;
}

}  // namespace corvid
