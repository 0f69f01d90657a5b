// Offline operations and the POP3 seen list: the statements of `ops` and
// `pop_seen`.
#include "store/ops.h"

#include "base/time.h"

namespace corvid {

// The folder's UIDVALIDITY is looked up inside the INSERT, so account_id and folder_path are bound
// twice: once for the new row, once for the lookup. COALESCE stores 0 when the folder has no row
// or no value there. The result is dropped, so the caller does not learn of a failed write.
void queue_op(const DbLock &db, int64_t account_id, std::string_view kind, std::string_view folder_path,
              int64_t uid, std::string_view arg) {
    if (uid <= 0) return;
    const int64_t now = now_unix();
    (void)exec_sql(db,
                   "INSERT INTO ops(account_id,kind,folder_path,uid,arg,created,uidvalidity) VALUES(?,?,?,?,?,?,"
                   "COALESCE((SELECT uidvalidity FROM folders WHERE account_id=? AND path=?),0))",
                   account_id, kind, folder_path, uid, arg, now, account_id, folder_path);
}

std::vector<int64_t> accounts_with_ops(const DbLock &db) {
    std::vector<int64_t> out;
    auto st = Statement::prepare(db.conn(), "SELECT DISTINCT account_id FROM ops");
    if (!st) return out;
    while (st->step() == Statement::Step::Row) {
        if (auto id = st->get_int(0)) out.push_back(*id);
    }
    return out;
}

std::vector<PendingOp> list_ops(const DbLock &db, int64_t account_id) {
    std::vector<PendingOp> out;
    // The id order is the replay order. The column order must match the indexes read in the loop
    // below.
    auto st = Statement::prepare(db.conn(), "SELECT id,kind,folder_path,uid,arg,uidvalidity,attempts FROM ops WHERE account_id=? ORDER BY id");
    if (!st || !st->bind_all(account_id)) return out;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto kind = st->get_text(1);
        auto path = st->get_text(2);
        auto uid = st->get_int(3);
        auto arg = st->get_text(4);
        auto validity = st->get_int(5);
        auto attempts = st->get_int(6);
        // A row with a column that cannot be read is left out whole rather than replayed with a
        // made-up value; it stays in the table.
        if (!id || !kind || !path || !uid || !arg || !validity || !attempts) continue;
        out.push_back(PendingOp{*id, std::move(*kind), std::move(*path), *uid, std::move(*arg), *validity, *attempts});
    }
    return out;
}

void delete_op(const DbLock &db, int64_t op_id) { (void)exec_sql(db, "DELETE FROM ops WHERE id=?", op_id); }

// For an id that is no longer queued the UPDATE succeeds without touching a row; the SELECT then
// finds nothing and the result is none as well.
std::optional<int64_t> count_op_attempt(const DbLock &db, int64_t op_id) {
    if (!exec_sql(db, "UPDATE ops SET attempts=attempts+1 WHERE id=?", op_id)) return std::nullopt;
    return query_int(db, "SELECT attempts FROM ops WHERE id=?", op_id);
}

// A conflict with a row already stored is passed over by OR IGNORE and still counts as success.
Result<void> mark_pop_seen(const DbLock &db, int64_t account_id, std::string_view uidl) {
    return exec_sql(db, "INSERT OR IGNORE INTO pop_seen(account_id,uidl) VALUES(?,?)", account_id, uidl);
}

// Selects a constant, so having a value at all means that the row exists.
bool is_pop_seen(const DbLock &db, int64_t account_id, std::string_view uidl) {
    return query_int(db, "SELECT 1 FROM pop_seen WHERE account_id=? AND uidl=?", account_id, uidl).has_value();
}

Result<std::unordered_set<std::string>> load_pop_seen(const DbLock &db, int64_t account_id) {
    auto st = Statement::prepare(db.conn(), "SELECT uidl FROM pop_seen WHERE account_id=?");
    if (!st) return std::move(st).take_error();
    if (!st->bind_all(account_id)) return db->last_error();
    std::unordered_set<std::string> seen;
    // Done and Error are told apart here: a set that was only partly read is thrown away, because
    // a UIDL missing from it would look like a message not yet taken.
    for (;;) {
        switch (st->step()) {
        case Statement::Step::Row:
            // A UIDL is stored as text; a row that does not read as such
            // can't match a listed one and is passed by.
            if (auto uidl = st->get_text(0)) seen.insert(std::move(*uidl));
            break;
        case Statement::Step::Done:
            return seen;
        case Statement::Step::Error:
            return db->last_error();
        }
    }
}

}  // namespace corvid
