// Account records: row reading, load/list/save, the local account, removing
// an account's data and sync outcomes. Passwords go through platform/seal.h.
#include "store/accounts.h"

#include <fmt/format.h>

#include "base/cert_detail.h"
#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "platform/seal.h"

namespace corvid {
namespace {

std::string column_error(std::string_view column) {
    return fmt::format("accounts.{}: missing column or wrong storage class", column);
}

// Strict column readers by name: the first missing or mistyped column fails.
Result<int64_t> int_column(const Statement &row, std::string_view column) {
    auto v = row.get_int(row.column_index(column));
    if (!v) return fail(ErrorKind::store, column_error(column));
    return *v;
}

Result<std::string> text_column(const Statement &row, std::string_view column) {
    auto v = row.get_text(row.column_index(column));
    if (!v) return fail(ErrorKind::store, column_error(column));
    return std::move(*v);
}

// The 18 placeholders must stay in step with both bind_all calls in save_account, which bind by
// position. last_sync, last_error and sort are not named, so a new row gets the table's defaults
// for them.
constexpr const char *kInsertSql =
    "INSERT INTO accounts(name,email,display_name,kind,in_host,in_port,in_sec,out_host,out_port,out_sec,username,"
    "secret,interval_min,enabled,signature,pop_keep,sent_copy,cert_pin) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// The secret is missing from this list on purpose of the save rule: an account saved with an empty
// password keeps the one already stored. A new password goes through kUpdateSecretSql.
constexpr const char *kUpdateSql =
    "UPDATE accounts SET name=?,email=?,display_name=?,kind=?,in_host=?,in_port=?,in_sec=?,out_host=?,out_port=?,"
    "out_sec=?,username=?, interval_min=?,enabled=?,signature=?,pop_keep=?,sent_copy=?,cert_pin=? WHERE id=?";
constexpr const char *kUpdateSecretSql = "UPDATE accounts SET secret=? WHERE id=?";

// The statements that remove an account and everything it owns; the
// full-text rows and bodies first, because they are found through messages.
constexpr const char *kDeleteSql[] = {
    "DELETE FROM fts WHERE rowid IN (SELECT id FROM messages WHERE account_id=?)",
    "DELETE FROM bodies WHERE message_id IN (SELECT id FROM messages WHERE account_id=?)",
    "DELETE FROM messages WHERE account_id=?",
    "DELETE FROM folders WHERE account_id=?",
    "DELETE FROM ops WHERE account_id=?",
    "DELETE FROM outbox WHERE account_id=?",
    "DELETE FROM pop_seen WHERE account_id=?",
    "DELETE FROM accounts WHERE id=?",
};

}  // namespace

// The match is exact, and anything unknown becomes Imap: "POP3" in capitals is not Pop3.
AccountKind account_kind_from_text(std::string_view text) {
    if (text == "local") return AccountKind::Local;
    if (text == "pop3") return AccountKind::Pop3;
    return AccountKind::Imap;
}

// Unknown text falls back to Tls, so a damaged value never turns encryption off.
Security security_from_text(std::string_view text) {
    if (text == "none") return Security::None;
    if (text == "starttls") return Security::StartTls;
    return Security::Tls;
}

// Together with account_kind_from_text this must map each kind to its text and back; a new kind
// needs a case in both, or it is stored as "imap".
const char *account_kind_text(AccountKind kind) {
    switch (kind) {
        case AccountKind::Local: return "local";
        case AccountKind::Pop3: return "pop3";
        case AccountKind::Imap: break;
    }
    return "imap";
}

const char *security_text(Security sec) {
    switch (sec) {
        case Security::None: return "none";
        case Security::StartTls: return "starttls";
        case Security::Tls: break;
    }
    return "tls";
}

// An empty password stays an empty string and never reaches seal_bytes; unseal_secret has the
// matching shortcut, so the pair agrees on it.
Result<std::string> seal_secret(std::string_view password) {
    if (password.empty()) return std::string();
    return seal_bytes(password);
}

std::optional<std::string> unseal_secret(std::string_view sealed) {
    if (sealed.empty()) return std::string();
    return unseal_bytes(sealed);
}

// A missing secret, one that can't be opened and one that is not valid UTF-8 all give an empty
// password. The account still loads, and the caller can't tell these cases apart from here.
std::string unseal_account_password(const std::optional<std::string> &sealed) {
    if (!sealed) return {};
    auto plain = unseal_secret(*sealed);
    if (!plain || !is_valid_utf8(*plain)) return {};
    return std::move(*plain);
}

Result<Account> account_from_row(const Statement &row, bool with_password) {
    std::optional<std::string> sealed;
    {
        // Three cases: a blob is kept, NULL leaves `sealed` without a value, and a missing column
        // or another storage class fails. The test for a negative index comes first so that
        // is_null is not asked about a column that does not exist.
        const int col = row.column_index("secret");
        if (auto blob = row.get_blob(col)) {
            sealed = std::move(*blob);
        } else if (col < 0 || !row.is_null(col)) {
            return fail(ErrorKind::store, column_error("secret"));
        }
    }

    Account a;
    // The columns are read at full width and as text first, and converted only after all the
    // required ones have been read.
    int64_t in_port = 0, out_port = 0, interval = 0, enabled = 0, pop_keep = 0, sent_copy = 0;
    std::string kind, in_sec, out_sec;
    CORVID_TRY(a.id, int_column(row, "id"));
    CORVID_TRY(a.name, text_column(row, "name"));
    CORVID_TRY(a.email, text_column(row, "email"));
    CORVID_TRY(a.display_name, text_column(row, "display_name"));
    CORVID_TRY(kind, text_column(row, "kind"));
    CORVID_TRY(a.in_host, text_column(row, "in_host"));
    CORVID_TRY(in_port, int_column(row, "in_port"));
    CORVID_TRY(in_sec, text_column(row, "in_sec"));
    CORVID_TRY(a.out_host, text_column(row, "out_host"));
    CORVID_TRY(out_port, int_column(row, "out_port"));
    CORVID_TRY(out_sec, text_column(row, "out_sec"));
    CORVID_TRY(a.username, text_column(row, "username"));

    // Unsealing is skipped when the caller does not want the password, but the column has been
    // checked above either way.
    if (with_password) a.password = unseal_account_password(sealed);

    CORVID_TRY(interval, int_column(row, "interval_min"));
    CORVID_TRY(enabled, int_column(row, "enabled"));
    CORVID_TRY(a.signature, text_column(row, "signature"));
    CORVID_TRY(pop_keep, int_column(row, "pop_keep"));
    CORVID_TRY(sent_copy, int_column(row, "sent_copy"));
    CORVID_TRY(a.last_sync, int_column(row, "last_sync"));
    CORVID_TRY(a.last_error, text_column(row, "last_error"));

    // The one column read leniently: if no text can be read from it, the account has no pin
    // instead of failing to load.
    a.cert_pin = row.get_text(row.column_index("cert_pin")).value_or(std::string());

    a.kind = account_kind_from_text(kind);
    a.in_sec = security_from_text(in_sec);
    a.out_sec = security_from_text(out_sec);
    // Narrowed to the field widths: the low 16 bits of a port, the low 32
    // bits of the interval.
    a.in_port = static_cast<uint16_t>(static_cast<uint64_t>(in_port));
    // For example, 65,561 is 65,536 + 25 and becomes 25. The step through uint64_t gives negative
    // values a defined result too: -1 becomes 65,535.
    a.out_port = static_cast<uint16_t>(static_cast<uint64_t>(out_port));
    a.interval_min = static_cast<uint32_t>(static_cast<uint64_t>(interval));
    a.enabled = enabled != 0;
    a.pop_keep = pop_keep != 0;
    a.sent_copy = sent_copy != 0;
    return a;
}

// An unknown id, a database error and an unreadable row all come back as no account, so a caller
// can't take the empty result as proof that the row is gone.
std::optional<Account> load_account(const DbLock &db, int64_t id) {
    auto st = Statement::prepare(db.conn(), "SELECT * FROM accounts WHERE id=?");
    if (!st || !st->bind_all(id) || st->step() != Statement::Step::Row) return std::nullopt;
    auto a = account_from_row(*st, true);
    if (!a) return std::nullopt;
    return std::move(a).value();
}

// For callers that need the secret still sealed: the account's password is not filled in. The
// outer optional says whether the account could be read, the inner one whether its secret is not
// NULL.
std::optional<std::pair<Account, std::optional<std::string>>> load_account_sealed(const DbLock &db, int64_t id) {
    auto st = Statement::prepare(db.conn(), "SELECT * FROM accounts WHERE id=?");
    if (!st || !st->bind_all(id) || st->step() != Statement::Step::Row) return std::nullopt;
    auto a = account_from_row(*st, false);
    if (!a) return std::nullopt;
    // account_from_row has checked the column: a blob or NULL.
    std::optional<std::string> sealed = st->get_blob(st->column_index("secret"));
    return std::pair{std::move(a).value(), std::move(sealed)};
}

std::vector<Account> list_accounts(const DbLock &db, bool with_password) {
    std::vector<Account> out;
    // The comparison yields 0 or 1, so local accounts come last; id settles the order between rows
    // with an equal `sort`.
    auto st = Statement::prepare(db.conn(), "SELECT * FROM accounts ORDER BY kind='local', sort, id");
    if (!st) return out;
    while (st->step() == Statement::Step::Row) {
        auto a = account_from_row(*st, with_password);
        // A row that can't be read is left out so that it does not hide the others. A failed step
        // ends the loop as well, and the rows read so far are returned.
        if (a) out.push_back(std::move(a).value());
    }
    return out;
}

Result<int64_t> save_account(const DbLock &db, const Account &a) {
    // Seal before anything is written: when sealing fails the row stays as
    // it was (and no new row appears with a secret that opens to nothing).
    std::optional<std::string> sealed;
    // An empty password means "none given": an update leaves the stored secret alone, and an
    // insert writes NULL.
    if (!a.password.empty()) {
        auto s = seal_secret(a.password);
        if (!s) return std::move(s).take_error();
        sealed = std::move(s).value();
    }
    const char *kind = account_kind_text(a.kind);
    const char *in_sec = security_text(a.in_sec);
    const char *out_sec = security_text(a.out_sec);
    const int64_t in_port = a.in_port, out_port = a.out_port, interval = a.interval_min;

    // An id of 0 marks an account that is not stored yet; any other id selects the row to update.
    // The return value is the row's id in both cases.
    if (a.id != 0) {
        Result<void> fields = exec_sql(db, kUpdateSql, a.name, a.email, a.display_name, kind, a.in_host, in_port,
                                       in_sec, a.out_host, out_port, out_sec, a.username, interval, a.enabled,
                                       a.signature, a.pop_keep, a.sent_copy, a.cert_pin, a.id);
        // The new password is written whatever became of the fields.
        Result<void> secret = ok();
        if (sealed) secret = exec_sql(db, kUpdateSecretSql, Blob{*sealed}, a.id);
        // When both statements fail, the error of the fields is the one reported. An error here
        // does not mean that nothing changed, because the secret may have been written.
        if (!fields) return std::move(fields).take_error();
        if (!secret) return std::move(secret).take_error();
        return a.id;
    }

    auto st = Statement::prepare(db.conn(), kInsertSql);
    if (!st) return std::move(st).take_error();
    // Two calls are needed because Blob and Null are different types; apart from the secret in
    // twelfth place their arguments must stay identical and in the order of kInsertSql.
    bool bound = sealed ? st->bind_all(a.name, a.email, a.display_name, kind, a.in_host, in_port, in_sec, a.out_host,
                                       out_port, out_sec, a.username, Blob{*sealed}, interval, a.enabled, a.signature,
                                       a.pop_keep, a.sent_copy, a.cert_pin)
                        : st->bind_all(a.name, a.email, a.display_name, kind, a.in_host, in_port, in_sec, a.out_host,
                                       out_port, out_sec, a.username, Null{}, interval, a.enabled, a.signature,
                                       a.pop_keep, a.sent_copy, a.cert_pin);
    if (!bound) return db->last_error();
    // A failed INSERT reports its error; the connection's last row id would
    // name some earlier row.
    CORVID_TRY_VOID(st->run());
    return db->last_insert_rowid();
}

// Can be called repeatedly: an existing local account's id is returned, and a row is added only
// when there is none. The inner block ends the SELECT statement before save_account writes.
Result<int64_t> ensure_local_account(const DbLock &db) {
    {
        // Only a read that finds no row makes a new account; a failed read
        // must not add a second local account.
        CORVID_TRY(auto st, Statement::prepare(db.conn(), "SELECT id FROM accounts WHERE kind='local'"));
        switch (st.step()) {
            case Statement::Step::Row: {
                auto id = st.get_int(0);
                if (!id) return fail(ErrorKind::store, column_error("id"));
                return *id;
            }
            case Statement::Step::Done: break;
            case Statement::Step::Error: return db->last_error();
        }
    }
    Account local;
    // The name is fixed at creation in the language tr picks then, since later calls return the
    // stored row untouched. Saving must reach the INSERT branch, so the id has to stay 0.
    local.name = tr("Локални папки", "Local folders");
    local.kind = AccountKind::Local;
    local.in_sec = Security::Tls;
    local.out_sec = Security::Tls;
    local.in_port = 0;
    local.out_port = 0;
    local.interval_min = 0;
    local.enabled = true;
    local.pop_keep = false;
    local.sent_copy = false;
    return save_account(db, local);
}

Result<void> delete_account_data(const DbLock &db, int64_t account_id) {
    // All deletions share one transaction, so an account is removed whole or not at all. SQLite
    // refuses a BEGIN inside another transaction, so the caller must not have one open.
    CORVID_TRY_VOID(db->exec("BEGIN"));
    for (const char *sql : kDeleteSql) {
        auto r = exec_sql(db, sql, account_id);
        if (!r) {
            (void)db->exec("ROLLBACK");
            // The deletion's own error is returned; the outcome of the rollback is ignored so that
            // it can't replace the cause.
            return r;
        }
    }
    auto r = db->exec("COMMIT");
    // A COMMIT can fail and leave the transaction open, for instance when the database is busy;
    // without the rollback the next BEGIN on this connection would fail.
    if (!r) (void)db->exec("ROLLBACK");
    return r;
}

void set_account_sync_result(const DbLock &db, int64_t account_id, std::string_view error) {
    // A failure leaves last_sync alone, so it keeps the time of the last success; a success sets
    // it and clears the old error. Nothing is reported when the update itself fails.
    if (!error.empty()) {
        (void)exec_sql(db, "UPDATE accounts SET last_error=? WHERE id=?", strip_cert_detail(error), account_id);
    } else {
        (void)exec_sql(db, "UPDATE accounts SET last_sync=?, last_error='' WHERE id=?", now_unix(), account_id);
    }
}

}  // namespace corvid
