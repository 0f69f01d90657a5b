// Sender lists: the statements of `blocked`, `trusted` and `vip`.
#include "store/sender_lists.h"

#include <unordered_set>

#include "base/time.h"
#include "base/unicode_case.h"
#include "base/utf8.h"

namespace corvid {

namespace {

// "@" and the text after the last "@"; empty when there is no "@".
std::string domain_key(std::string_view normalized) {
    const size_t at = normalized.rfind('@');
    if (at == std::string_view::npos) return {};
    return std::string(normalized.substr(at));
}

// Reads the first column of each row. A statement that cannot be prepared gives an empty list, the
// same as an empty table, and a failed step ends the list with the rows read so far.
std::vector<std::string> list_texts(const DbLock &db, std::string_view sql) {
    std::vector<std::string> out;
    auto st = Statement::prepare(db.conn(), sql);
    if (!st) return out;
    while (st->step() == Statement::Step::Row) {
        if (auto text = st->get_text(0)) out.push_back(std::move(*text));
    }
    return out;
}

}  // namespace

// The key form that `blocked` and `vip` entries are written and deleted in; changing it would
// leave rows stored in the old form out of reach.
std::string normalize_sender_address(std::string_view address) {
    return unicode_lower(trim_unicode(address));
}

bool is_blocked_sender(const DbLock &db, std::string_view address) {
    const std::string a = normalize_sender_address(address);
    if (a.empty()) return false;
    return query_int(db, "SELECT 1 FROM blocked WHERE addr=?1 OR addr=?2", a, domain_key(a)).has_value();
}

bool is_trusted_sender(const DbLock &db, std::string_view address) {
    // The address is compared as given, with only ASCII case ignored by the column's NOCASE
    // collation, and its domain is not looked up.
    return query_int(db, "SELECT 1 FROM trusted WHERE email=?", address).has_value();
}

Result<void> add_trusted(const DbLock &db, std::string_view address) {
    return exec_sql(db, "INSERT OR IGNORE INTO trusted(email) VALUES(?)", address);
}

Result<void> add_blocked(const DbLock &db, std::string_view address) {
    const int64_t now = now_unix();
    // Blocking an address again keeps the existing row and its first `added` time.
    return exec_sql(db, "INSERT OR IGNORE INTO blocked(addr, added) VALUES(?, ?)", normalize_sender_address(address),
                    now);
}

Result<void> remove_blocked(const DbLock &db, std::string_view address) {
    // Removes this one key only: a sender whose domain is also listed stays blocked.
    return exec_sql(db, "DELETE FROM blocked WHERE addr=?", normalize_sender_address(address));
}

std::vector<std::string> list_blocked(const DbLock &db) { return list_texts(db, "SELECT addr FROM blocked ORDER BY addr"); }

Result<void> set_vip(const DbLock &db, std::string_view address, bool on) {
    const std::string a = normalize_sender_address(address);
    if (on) return exec_sql(db, "INSERT OR IGNORE INTO vip(addr) VALUES(?)", a);
    return exec_sql(db, "DELETE FROM vip WHERE addr=?", a);
}

std::vector<std::string> list_vips(const DbLock &db) { return list_texts(db, "SELECT addr FROM vip ORDER BY addr"); }

std::vector<int64_t> list_blocked_sender_messages(const DbLock &db) {
    std::vector<int64_t> ids;
    // The table compares its keys without regard to ASCII case; so does this
    // set.
    std::unordered_set<std::string> blocked;
    {
        auto st = Statement::prepare(db.conn(), "SELECT addr FROM blocked");
        if (!st) return ids;
        while (st->step() == Statement::Step::Row) {
            if (auto addr = st->get_text(0)) blocked.insert(ascii_lower(*addr));
        }
    }
    if (blocked.empty()) return ids;
    // The join leaves out messages whose folder row is gone; folders with an empty role are
    // included.
    auto st = Statement::prepare(db.conn(),
                                 "SELECT m.id,m.from_addr FROM messages m JOIN folders f ON f.id=m.folder_id WHERE "
                                 "f.role NOT IN ('junk','trash','sent','drafts')");
    if (!st) return ids;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto from = st->get_text(1);
        if (!id || !from) continue;
        const std::string a = normalize_sender_address(*from);
        if (a.empty()) continue;
        const std::string domain = domain_key(a);
        if (blocked.contains(ascii_lower(a)) || (!domain.empty() && blocked.contains(ascii_lower(domain))))
            ids.push_back(*id);
    }
    return ids;
}

}  // namespace corvid
