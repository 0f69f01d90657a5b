// Message records: header rows, bodies and full-text rows.
#include "store/messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"
#include "base/time.h"

namespace corvid {

namespace {

// The five texts of a message's full-text row.
struct FtsTexts {
    std::string subject;
    std::string sender;
    std::string recipients;
    std::string_view body;
    std::string_view attachments;
};

FtsTexts fts_texts(std::string_view subject, std::string_view from_name, std::string_view from_addr,
                   std::string_view to_list, std::string_view cc_list, std::string_view body,
                   std::string_view attachments) {
    return FtsTexts{std::string(subject), fmt::format("{} {}", from_name, from_addr),
                    fmt::format("{} {}", to_list, cc_list), body, attachments};
}

}  // namespace

MessageSummary message_summary_from(const HeaderSummary &s) {
    MessageSummary m;
    static_cast<MessageFields &>(m) = s;
    return m;
}

namespace {

// Removes what insert_message wrote under `id` before a later statement
// failed; each statement is tried on its own.
void take_back(const DbLock &db, int64_t id) {
    (void)exec_sql(db, "DELETE FROM fts WHERE rowid=?", id);
    (void)exec_sql(db, "DELETE FROM bodies WHERE message_id=?", id);
    (void)exec_sql(db, "DELETE FROM messages WHERE id=?", id);
}

}  // namespace

MessageWriter::MessageWriter(const DbLock &db)
    : db_(db),
      insert_row_("INSERT OR IGNORE INTO messages(account_id,folder_id,uid,msgid,in_reply_to,subject,"
                  "from_name,from_addr,to_list,cc_list,date,size, seen,flagged,answered,has_att,snippet,"
                  "priority,have_body) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
      clear_fts_("DELETE FROM fts WHERE rowid=?"),
      clear_body_("DELETE FROM bodies WHERE message_id=?"),
      insert_fts_("INSERT INTO fts(rowid,subject,sender,recipients,body,attachments) VALUES(?,?,?,?,?,?)"),
      insert_body_("INSERT OR REPLACE INTO bodies(message_id,raw) VALUES(?,?)"),
      local_copies_("SELECT id FROM messages WHERE folder_id=? AND uid<0 AND msgid=?") {}

// A failure after the row was added takes the row back with what was
// written under it, rather than rolling back to a savepoint: a savepoint
// makes the full-text index write out its pending terms for every message,
// which more than doubles the cost of a bulk import.
Result<int64_t> MessageWriter::insert_row(int64_t account_id, int64_t folder_id, const MessageSummary &s,
                                          std::optional<std::string_view> raw, bool with_full_text) {
    const DbLock &db = db_;
    CORVID_TRY_VOID(insert_row_.run(db, account_id, folder_id, s.uid, s.msgid, s.in_reply_to, s.subject, s.from_name,
                                    s.from_addr, s.to_list, s.cc_list, s.date, s.size, s.seen, s.flagged, s.answered,
                                    s.has_att, s.snippet, s.priority, raw.has_value()));
    if (db->changes() == 0) {
        // Ignored rows are most often the folder's own copy of that uid; the
        // check keeps any other refusal from passing as one.
        if (query_int(db, "SELECT 1 FROM messages WHERE folder_id=? AND uid=?", folder_id, s.uid))
            return fail(ErrorKind::duplicate, already_stored_text());
        return fail(ErrorKind::store, tr("Писмото не е записано.", "The message was not stored."));
    }
    const int64_t id = db->last_insert_rowid();

    // An id freed by a deleted message can be given again: rows left behind
    // under it must never show up as this message's body or index entry.
    auto written = clear_fts_.run(db, id);
    if (written) written = clear_body_.run(db, id);
    if (written && with_full_text) {
        const FtsTexts t =
            fts_texts(s.subject, s.from_name, s.from_addr, s.to_list, s.cc_list, s.body_text, s.attachment_names);
        written = insert_fts_.run(db, id, t.subject, t.sender, t.recipients, t.body, t.attachments);
    }
    if (written && raw) written = insert_body_.run(db, id, Blob{*raw});
    if (!written) {
        take_back(db, id);
        return std::move(written).take_error();
    }
    return id;
}

void MessageWriter::replace_local_copies(int64_t folder_id, int64_t uid, const std::string &msgid) {
    if (uid <= 0 || msgid.empty()) return;
    const DbLock &db = db_;
    std::vector<int64_t> copies;
    if (auto st = local_copies_.get(db)) {
        Statement &q = **st;
        if (q.bind_all(folder_id, msgid)) {
            while (q.step() == Statement::Step::Row) {
                if (auto copy = q.get_int(0)) copies.push_back(*copy);
            }
        }
        q.reset();
    }
    for (int64_t copy : copies) delete_message(db, copy);
}

Result<int64_t> MessageWriter::insert(int64_t account_id, int64_t folder_id, const MessageSummary &s,
                                      std::optional<std::string_view> raw) {
    const DbLock &db = db_;
    auto store = [&]() -> Result<int64_t> {
        CORVID_TRY(const int64_t id, insert_row(account_id, folder_id, s, raw, true));
        replace_local_copies(folder_id, s.uid, s.msgid);
        return id;
    };
    // Inside the caller's transaction the statements run as they are; on
    // their own they get one, so that no other reader sees a row without its
    // body and one commit serves them all.
    if (!db->in_transaction()) {
        CORVID_TRY_VOID(db->exec("BEGIN"));
        auto id = store();
        auto ended = id ? db->exec("COMMIT") : ok();
        if (id && ended) return id;
        (void)db->exec("ROLLBACK");
        return id ? std::move(ended).take_error() : std::move(id).take_error();
    }
    return store();
}

Result<int64_t> MessageWriter::insert_without_full_text(int64_t account_id, int64_t folder_id,
                                                        const MessageSummary &s, std::optional<std::string_view> raw) {
    return insert_row(account_id, folder_id, s, raw, false);
}

Result<void> MessageWriter::insert_full_text(int64_t id, int64_t folder_id, int64_t uid, const MessageFields &f) {
    const DbLock &db = db_;
    const FtsTexts t = fts_texts(f.subject, f.from_name, f.from_addr, f.to_list, f.cc_list, f.body_text,
                                 f.attachment_names);
    auto written = insert_fts_.run(db, id, t.subject, t.sender, t.recipients, t.body, t.attachments);
    if (!written) {
        take_back(db, id);
        return written;
    }
    replace_local_copies(folder_id, uid, f.msgid);
    return ok();
}

std::string already_stored_text() {
    return tr("Писмото вече е в папката.", "The message is already in the folder.");
}

Result<int64_t> insert_message(const DbLock &db, int64_t account_id, int64_t folder_id, const MessageSummary &s,
                               std::optional<std::string_view> raw) {
    return MessageWriter(db).insert(account_id, folder_id, s, raw);
}

Result<void> use_large_full_text_buffer(const DbLock &db) {
    constexpr int64_t kBytes = 8 << 20;
    auto current = query_int(db, "SELECT v FROM fts_config WHERE k='hashsize'");
    if (current && *current == kBytes) return ok();
    return exec_sql(db, "INSERT INTO fts(fts, rank) VALUES('hashsize', ?)", kBytes);
}

Result<int64_t> store_local_copy(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw,
                                 const HeaderSummary &summary) {
    if (!summary.msgid.empty()) {
        auto n = query_int(db, "SELECT COUNT(*) FROM messages WHERE folder_id=? AND msgid=?", folder_id,
                           summary.msgid);
        if (n && *n > 0) return fail(ErrorKind::duplicate, already_stored_text());
    }
    int64_t uid = -1;
    auto smallest = query_int(db, "SELECT COALESCE(MIN(uid),0) FROM messages WHERE folder_id=?", folder_id);
    if (smallest && *smallest < 0) {
        if (*smallest == std::numeric_limits<int64_t>::min()) return fail(ErrorKind::too_large, no_free_uid_text());
        uid = *smallest - 1;
    }
    MessageSummary m = message_summary_from(summary);
    m.uid = uid;
    m.size = static_cast<int64_t>(raw.size());
    m.seen = true;
    m.flagged = false;
    m.answered = false;
    return insert_message(db, account_id, folder_id, m, raw);
}

std::string no_free_uid_text() {
    return tr("В папката няма свободен номер за писмо.", "The folder has no free message number.");
}

void save_body(const DbLock &db, int64_t message_id, std::string_view raw, const HeaderSummary &summary) {
    // The body and the index row are written only while the message row
    // exists, so a body fetched for a message deleted meanwhile leaves nothing
    // behind for a later message that is given the same id.
    (void)exec_sql(db,
                   "INSERT OR REPLACE INTO bodies(message_id,raw) SELECT ?1,?2 "
                   "WHERE EXISTS(SELECT 1 FROM messages WHERE id=?1)",
                   message_id, Blob{raw});
    (void)exec_sql(db,
                   "UPDATE messages SET have_body=1, has_att=?, snippet=CASE WHEN ?<>'' THEN ? ELSE snippet END "
                   "WHERE id=?",
                   summary.has_att, summary.snippet, summary.snippet, message_id);
    (void)exec_sql(db, "DELETE FROM fts WHERE rowid=?", message_id);
    const FtsTexts t = fts_texts(summary.subject, summary.from_name, summary.from_addr, summary.to_list,
                                 summary.cc_list, summary.body_text, summary.attachment_names);
    (void)exec_sql(db,
                   "INSERT INTO fts(rowid,subject,sender,recipients,body,attachments) SELECT ?1,?2,?3,?4,?5,?6 "
                   "WHERE EXISTS(SELECT 1 FROM messages WHERE id=?1)",
                   message_id, t.subject, t.sender, t.recipients, t.body, t.attachments);
}

std::optional<std::string> load_body(const DbLock &db, int64_t message_id) {
    auto st = Statement::prepare(db.conn(), "SELECT raw FROM bodies WHERE message_id=?");
    if (!st || !st->bind_all(message_id) || st->step() != Statement::Step::Row) return std::nullopt;
    return st->get_blob(0);
}

void delete_message(const DbLock &db, int64_t message_id) {
    // The row goes first: one that cannot be deleted keeps its body and
    // index entry (a local-only message has no other copy of its body). What
    // a later failure leaves under the id is taken away when the id is given
    // again.
    if (!exec_sql(db, "DELETE FROM messages WHERE id=?", message_id)) return;
    (void)exec_sql(db, "DELETE FROM fts WHERE rowid=?", message_id);
    (void)exec_sql(db, "DELETE FROM bodies WHERE message_id=?", message_id);
}

std::vector<UidFlags> list_uid_flags(const DbLock &db, int64_t folder_id) {
    std::vector<UidFlags> out;
    auto st = Statement::prepare(
        db.conn(), "SELECT uid,id,seen,flagged,answered FROM messages WHERE folder_id=? AND uid>0 ORDER BY uid");
    if (!st || !st->bind_all(folder_id)) return out;
    // Read straight off the statement: a sync pass reads every cached row of
    // a folder, and get_int's checks of the column cost as much as the row.
    // The five columns are all there; a row where one is not a number is
    // skipped, as get_int would have it.
    sqlite3_stmt *row = st->raw();
    const auto number = [row](int col) { return sqlite3_column_type(row, col) == SQLITE_INTEGER; };
    while (st->step() == Statement::Step::Row) {
        if (!number(0) || !number(1) || !number(2) || !number(3) || !number(4)) continue;
        out.push_back(UidFlags{sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1),
                               sqlite3_column_int64(row, 2) != 0, sqlite3_column_int64(row, 3) != 0,
                               sqlite3_column_int64(row, 4) != 0});
    }
    return out;
}

std::vector<std::pair<int64_t, int64_t>> list_bodies_to_fetch(const DbLock &db, int64_t folder_id,
                                                              int64_t max_size, int64_t limit) {
    std::vector<std::pair<int64_t, int64_t>> out;
    auto st = Statement::prepare(
        db.conn(),
        "SELECT id,uid FROM messages WHERE folder_id=? AND have_body=0 AND size<=? ORDER BY date DESC LIMIT ?");
    if (!st || !st->bind_all(folder_id, max_size, limit)) return out;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto uid = st->get_int(1);
        if (id && uid) out.emplace_back(*id, *uid);
    }
    return out;
}

bool count_msgid_in_folder(const DbLock &db, int64_t folder_id, std::string_view msgid) {
    return query_int(db, "SELECT COUNT(*) FROM messages WHERE folder_id=? AND msgid=?", folder_id, msgid)
               .value_or(0) > 0;
}

int64_t count_unread_inbox(const DbLock &db) {
    const int64_t now = now_unix();
    // The inbox folders' kept unread counts, less the unread ones snoozed past
    // now (found through the index of snoozed messages). A store without the
    // counters is counted row by row.
    // The unary + keeps the planner off the unread index: through it the
    // subquery visited every unread message's row (tens of milliseconds at
    // ten thousand, twice in every sync), where the snoozed are a handful.
    if (auto kept = query_int(db,
                              "SELECT COALESCE(SUM(c.unread),0) - (SELECT COUNT(*) FROM messages WHERE "
                              "snooze_until>0 AND snooze_until>?1 AND +seen=0 AND +folder_id IN (SELECT id FROM "
                              "folders WHERE role='inbox')) FROM folder_counts c JOIN folders f ON f.id=c.folder_id "
                              "WHERE f.role='inbox'",
                              now))
        return *kept;
    return query_int(db,
                     "SELECT COUNT(*) FROM messages WHERE seen=0 AND folder_id IN (SELECT id FROM folders WHERE "
                     "role='inbox') AND snooze_until<=?",
                     now)
        .value_or(0);
}

int64_t count_messages(const DbLock &db) {
    if (auto kept = query_int(db, "SELECT COALESCE(SUM(total),0) FROM folder_counts")) return *kept;
    return query_int(db, "SELECT COUNT(*) FROM messages").value_or(0);
}

int64_t count_unread(const DbLock &db) {
    if (auto kept = query_int(db, "SELECT COALESCE(SUM(unread),0) FROM folder_counts")) return *kept;
    return query_int(db, "SELECT COUNT(*) FROM messages WHERE seen=0").value_or(0);
}

int64_t max_uid(const DbLock &db, int64_t folder_id) {
    return query_int(db, "SELECT COALESCE(MAX(uid),0) FROM messages WHERE folder_id=?", folder_id).value_or(0);
}

std::optional<MessageLocation> message_location(const DbLock &db, int64_t message_id) {
    auto st = Statement::prepare(db.conn(),
                                 "SELECT m.account_id,m.folder_id,f.path,m.uid,f.role FROM messages m JOIN folders "
                                 "f ON f.id=m.folder_id WHERE m.id=?");
    if (!st || !st->bind_all(message_id) || st->step() != Statement::Step::Row) return std::nullopt;
    auto account_id = st->get_int(0);
    auto folder_id = st->get_int(1);
    auto path = st->get_text(2);
    auto uid = st->get_int(3);
    auto role = st->get_text(4);
    if (!account_id || !folder_id || !path || !uid || !role) return std::nullopt;
    return MessageLocation{*account_id, *folder_id, std::move(*path), *uid, std::move(*role)};
}

void set_message_field(const DbLock &db, std::span<const int64_t> ids, std::string_view column, int64_t value) {
    static constexpr std::array<std::string_view, 7> kColumns = {"seen",     "pinned",   "flagged",     "answered",
                                                                 "category", "priority", "snooze_until"};
    const std::string_view *known = nullptr;
    for (const auto &c : kColumns) {
        if (c == column) known = &c;
    }
    if (!known) return;
    // The column name written into the statement is the fixed one from the
    // list above, never the caller's text.
    auto st = Statement::prepare(db.conn(), fmt::format("UPDATE messages SET {}=? WHERE id=?", *known));
    if (!st) return;
    for (int64_t id : ids) {
        if (st->bind_all(value, id)) (void)st->run();
        st->reset();
    }
}

void set_message_flags(const DbLock &db, int64_t message_id, bool seen, bool flagged, bool answered) {
    (void)exec_sql(db, "UPDATE messages SET seen=?,flagged=?,answered=? WHERE id=?", seen, flagged, answered,
                   message_id);
}

std::optional<int64_t> next_local_uid(const DbLock &db, int64_t folder_id) {
    const auto kind = query_text(
        db, "SELECT a.kind FROM folders f JOIN accounts a ON a.id=f.account_id WHERE f.id=?", folder_id);
    if (kind && *kind != "local" && *kind != "pop3") {
        const int64_t low = query_int(db, "SELECT COALESCE(MIN(uid),0) FROM messages WHERE folder_id=?", folder_id)
                                .value_or(0);
        if (low == std::numeric_limits<int64_t>::min()) return std::nullopt;
        return std::min<int64_t>(low, 0) - 1;
    }
    const int64_t top = max_uid(db, folder_id);
    if (top == std::numeric_limits<int64_t>::max()) return std::nullopt;
    return top + 1;
}

void move_message_locally(const DbLock &db, int64_t message_id, int64_t target_folder_id) {
    const auto uid = next_local_uid(db, target_folder_id);
    if (!uid) return;
    (void)exec_sql(db, "UPDATE OR IGNORE messages SET folder_id=?, uid=? WHERE id=?", target_folder_id, *uid,
                   message_id);
}

}  // namespace corvid
