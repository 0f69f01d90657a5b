// Outbox records: the statements of the `outbox` table.
#include "store/outbox.h"

#include <limits>

#include "base/text.h"
#include "base/time.h"

namespace corvid {

namespace {

// Now minus `count` spans of `unit` seconds. A window too large for the
// integer range reaches back past every time; a negative one too large ahead
// of every time.
int64_t seconds_before_now(int64_t count, int64_t unit) {
    const int64_t now = now_unix();
    int64_t span = 0;
    int64_t since = 0;
    // The builtins report overflow instead of running into undefined behaviour, and the
    // subtraction is tried only when the product fits. With 30 spans of 86400 the span is 2592000,
    // so a now of 1700000000 gives 1697408000.
    if (__builtin_mul_overflow(count, unit, &span) || __builtin_sub_overflow(now, span, &since))
        return count > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return since;
}

}  // namespace

// The message is bound as a Blob, matching the get_blob reads elsewhere, so its bytes are kept as
// they are. The item starts as 'queued', which is what makes load_due_outbox find it once send_at
// is reached. Columns not named here, such as attempts, take the table's defaults.
std::optional<int64_t> enqueue_outbox(const DbLock &db, int64_t account_id, std::string_view raw,
                                      std::string_view env_from, std::string_view env_to, std::string_view subject,
                                      int64_t send_at, std::string_view draft) {
    const int64_t now = now_unix();
    auto r = exec_sql(db,
                      "INSERT INTO outbox(account_id,raw,env_from,env_to,subject,send_at,state,created,draft) "
                      "VALUES(?,?,?,?,?,?,'queued',?,?)",
                      account_id, Blob{raw}, env_from, env_to, subject, send_at, now, draft);
    if (!r) return std::nullopt;
    // The row id belongs to the connection's latest insert, so it must be read before anything
    // else is inserted.
    return db->last_insert_rowid();
}

std::vector<OutboxJob> load_due_outbox(const DbLock &db) { return load_due_outbox(db, now_unix()); }

// Gives the longest due items first, at most 20 a call. Reading does not reserve them: two senders
// can get the same item, and claim_outbox_item decides which of them may send it.
std::vector<OutboxJob> load_due_outbox(const DbLock &db, int64_t now) {
    std::vector<OutboxJob> out;
    auto st = Statement::prepare(db.conn(),
                                 "SELECT id,account_id,raw,env_from,env_to,attempts FROM outbox WHERE "
                                 "state='queued' AND send_at<=? ORDER BY send_at LIMIT 20");
    if (!st || !st->bind_all(now)) return out;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto account_id = st->get_int(1);
        auto raw = st->get_blob(2);
        auto env_from = st->get_text(3);
        auto env_to = st->get_text(4);
        auto attempts = st->get_int(5);
        if (!id || !account_id || !raw || !env_from || !env_to || !attempts) continue;
        out.push_back(OutboxJob{*id, *account_id, std::move(*raw), std::move(*env_from), std::move(*env_to),
                                *attempts});
    }
    return out;
}

bool claim_outbox_item(const DbLock &db, int64_t id) { return claim_outbox_item(db, id, ""); }

bool claim_outbox_item(const DbLock &db, int64_t id, std::string_view owner) {
    // The state is tested and changed in one statement, so of two senders claiming the same item
    // only one changes a row. The owner is kept so that fail_interrupted_outbox can later ask
    // whether that sender is gone.
    auto r = exec_sql(db, "UPDATE outbox SET state='sending', error='', claimed_by=? WHERE id=? AND state='queued'",
                      owner, id);
    // An UPDATE that matches no row also succeeds, so the number of changed rows decides.
    return r && db->changes() == 1;
}

// Only a return to 'queued' raises attempts: an item at 2 goes to 3, while 'sent' or 'error'
// leaves it at 2. Without next_send_at the COALESCE keeps the old send time. 'sent' also stamps
// sent_at, by which list_outbox and list_sent_to_copy choose their rows.
void set_outbox_state(const DbLock &db, int64_t id, std::string_view state, std::string_view error,
                      std::optional<int64_t> next_send_at) {
    const int64_t now = now_unix();
    (void)exec_sql(db,
                   "UPDATE outbox SET state=?, error=?, attempts=attempts+(CASE WHEN ?='queued' THEN 1 ELSE 0 END), "
                   "send_at=COALESCE(?, send_at), sent_at=CASE WHEN ?='sent' THEN ? ELSE sent_at END WHERE id=?",
                   state, error, state, next_send_at, state, now, id);
}

// Items that already carry this reason are not touched, so the result counts real changes and a
// repeated call gives 0. After a failed statement changes() is not consulted, as it could still
// hold an earlier statement's count.
int64_t note_queued_outbox_reason(const DbLock &db, std::string_view reason) {
    auto r = exec_sql(db, "UPDATE outbox SET error=? WHERE state='queued' AND error<>?", reason, reason);
    return r ? db->changes() : 0;
}

// Matches the exact text, so an error left by a failed attempt stays on its item.
int64_t clear_queued_outbox_reason(const DbLock &db, std::string_view reason) {
    auto r = exec_sql(db, "UPDATE outbox SET error='' WHERE state='queued' AND error=?", reason);
    return r ? db->changes() : 0;
}

std::string interrupted_send_text() {
    return tr("прекъснато — може вече да е изпратено", "interrupted — may already have been sent");
}

// Takes every item in 'sending', whoever claimed it, so it must not run while a sender is at work.
// The items go to 'error' and not back to 'queued', since load_due_outbox would then send a
// message that may already be out.
int64_t fail_interrupted_outbox(const DbLock &db) {
    const std::string text = interrupted_send_text();
    auto r = exec_sql(db, "UPDATE outbox SET state='error', error=? WHERE state='sending'", text);
    return r ? db->changes() : 0;
}

int64_t fail_interrupted_outbox(const DbLock &db, const std::function<bool(std::string_view owner)> &owner_gone) {
    // The owners are gathered first and the statement ends with its block, so no read is open
    // while the callback and the updates run. Each distinct owner is asked about once.
    std::vector<std::string> owners;
    {
        auto st = Statement::prepare(db.conn(), "SELECT DISTINCT claimed_by FROM outbox WHERE state='sending'");
        if (!st) return 0;
        while (st->step() == Statement::Step::Row)
            if (auto owner = st->get_text(0)) owners.push_back(std::move(*owner));
    }
    const std::string text = interrupted_send_text();
    int64_t moved = 0;
    for (const auto &owner : owners) {
        if (!owner_gone(owner)) continue;
        // The state is tested again because an item may have left 'sending' since the owners were
        // read. If one gone owner holds two items and a live one holds three, two are moved.
        auto r = exec_sql(db, "UPDATE outbox SET state='error', error=? WHERE state='sending' AND claimed_by=?", text,
                          owner);
        if (r) moved += db->changes();
    }
    return moved;
}

// Unsent items are listed whatever their age, sent ones for 604800 seconds (seven days) after
// sent_at. The latest send time comes first, and the list stops at 500 rows.
std::vector<OutboxItem> list_outbox(const DbLock &db) {
    std::vector<OutboxItem> out;
    const int64_t now = now_unix();
    auto st = Statement::prepare(db.conn(),
                                 "SELECT id,account_id,subject,env_to,send_at,state,error FROM outbox WHERE "
                                 "state<>'sent' OR sent_at>? ORDER BY send_at DESC LIMIT 500");
    if (!st || !st->bind_all(now - 604800)) return out;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto account_id = st->get_int(1);
        auto subject = st->get_text(2);
        auto env_to = st->get_text(3);
        auto send_at = st->get_int(4);
        auto state = st->get_text(5);
        auto error = st->get_text(6);
        if (!id || !account_id || !subject || !env_to || !send_at || !state || !error) continue;
        out.push_back(OutboxItem{*id, *account_id, std::move(*subject), std::move(*env_to), *send_at,
                                 std::move(*state), std::move(*error)});
    }
    return out;
}

// Only an item in 'error' is put back, so one being sent or already sent cannot go out again this
// way. Setting send_at to now makes it due at once; attempts keeps its count.
void retry_outbox_item(const DbLock &db, int64_t id) {
    const int64_t now = now_unix();
    (void)exec_sql(db, "UPDATE outbox SET state='queued', error='', send_at=? WHERE id=? AND state='error'", now, id);
}

std::optional<std::string> outbox_item_draft(const DbLock &db, int64_t id) {
    return query_text(db, "SELECT draft FROM outbox WHERE id=? AND state IN ('queued','error')", id);
}

std::optional<std::string> recall_outbox_item(const DbLock &db, int64_t id) {
    // The draft has to be read before the delete, which removes it with the row. An item in
    // 'sending' or 'sent' gives none and stays.
    auto draft = query_text(db, "SELECT draft FROM outbox WHERE id=? AND state IN ('queued','error')", id);
    if (!draft) return std::nullopt;
    // The sender may have claimed the item since the read (another
    // connection or process): the draft goes back only when this delete
    // removed the item, so it is never both sent and taken back.
    auto r = exec_sql(db, "DELETE FROM outbox WHERE id=? AND state IN ('queued','error')", id);
    if (!r || db->changes() != 1) return std::nullopt;
    return draft;
}

std::vector<std::pair<int64_t, std::string>> list_sent_to_copy(const DbLock &db, int64_t account_id,
                                                               int64_t window_days) {
    std::vector<std::pair<int64_t, std::string>> out;
    // A window of 7 days reaches back 604800 seconds. One too large to compute becomes the
    // smallest integer, so the age test then holds back no item with a later sent_at.
    const int64_t since = seconds_before_now(window_days, 86400);
    auto st = Statement::prepare(db.conn(),
                                 "SELECT id,raw FROM outbox WHERE account_id=? AND state='sent' AND copied=0 AND "
                                 "sent_at>? ORDER BY sent_at");
    if (!st || !st->bind_all(account_id, since)) return out;
    while (st->step() == Statement::Step::Row) {
        auto id = st->get_int(0);
        auto raw = st->get_blob(1);
        if (id && raw) out.emplace_back(*id, std::move(*raw));
    }
    return out;
}

// Works like claim_outbox_item: only the caller that turns copied from 0 to 1 gets true, so two
// callers do not both file the same copy. From then on list_sent_to_copy passes the item by.
bool claim_sent_copy(const DbLock &db, int64_t id) {
    auto r = exec_sql(db, "UPDATE outbox SET copied=1 WHERE id=? AND copied=0", id);
    return r && db->changes() == 1;
}

// Failed items count as pending because they still wait for a retry or a recall. A failed read
// gives 0.
int64_t count_pending_outbox(const DbLock &db) {
    return query_int(db, "SELECT COUNT(*) FROM outbox WHERE state IN ('queued','sending','error')").value_or(0);
}

}  // namespace corvid
