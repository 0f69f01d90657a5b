// SQLite connection and statement wrappers.
#include "store/sqlite.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/utf8.h"

namespace corvid {

namespace {
// Wraps SQLite handles so that each is released once, and turns failed calls into an Error holding
// a kind and a text. A Statement is prepared on a Connection, bound, stepped and read by column,
// then reset for another run or finalized by its destructor. Error details live in the connection,
// so they have to be read before the next call on it. The DbLock part lets a long job step aside
// for waiting threads, using the waiting and grant counters it shares with Db.
std::string sqlite_error_text(sqlite3 *db, int rc) {
    const char *msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return fmt::format("{} (code {})", msg ? msg : "unknown error", db ? sqlite3_extended_errcode(db) : rc);
}

// The error of a failed call on `db` (or of a failed open, when `db` is null).
Error sqlite_error(sqlite3 *db, int rc) {
    return fail(sqlite_error_kind(db ? sqlite3_extended_errcode(db) : rc), sqlite_error_text(db, rc));
}
}  // namespace

ErrorKind sqlite_error_kind(int extended_code) {
    switch (extended_code) {
        // These are extended codes: a broken unique key is 2067, that is 19 + 8 * 256. The plain
        // constraint code 19 would fall through to store, so callers pass the extended one.
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY: return ErrorKind::duplicate;
        default: return ErrorKind::store;
    }
}

Connection &Connection::operator=(Connection &&o) noexcept {
    if (this != &o) {
        // The old handle is closed before it is overwritten, or it would leak; the self check
        // keeps an object from closing the handle it is about to keep.
        close();
        db_ = o.db_;
        o.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    if (db_) {
        // With the v2 call, statements still alive keep the connection's memory until they are
        // finalized, so a Statement may be destroyed after its Connection.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Result<Connection> Connection::open(const std::string &path, int flags) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message, so the error is
        // built before the handle is closed.
        Error err = sqlite_error(db, rc);
        sqlite3_close_v2(db);
        return err;
    }
    return Connection(db);
}

Result<void> Connection::exec(const char *sql) {
    char *err = nullptr;
    // Stops at the first failing statement; those before it stay in effect unless a surrounding
    // transaction is rolled back.
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db_);
        std::string text = fmt::format("{} (code {})", err ? err : sqlite3_errstr(rc), code);
        // SQLite allocated this message, so it is freed here, after its text was copied.
        sqlite3_free(err);
        return fail(sqlite_error_kind(code), std::move(text));
    }
    return ok();
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
std::string Connection::error_text() const { return sqlite_error_text(db_, sqlite3_errcode(db_)); }
Error Connection::last_error() const { return sqlite_error(db_, sqlite3_errcode(db_)); }

Statement &Statement::operator=(Statement &&o) noexcept {
    if (this != &o) {
        sqlite3_finalize(st_);
        st_ = o.st_;
        db_ = o.db_;
        o.st_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(st_); }

Result<Statement> Statement::prepare(const Connection &conn, std::string_view sql) {
    Statement s;
    s.db_ = conn.raw();
    if (!s.db_) return fail(ErrorKind::store, "database is not open");
    // Only the first statement of the text is compiled; with no tail pointer passed, whatever
    // follows it is ignored. The explicit length means the view needs no terminating zero.
    int rc = sqlite3_prepare_v2(s.db_, sql.data(), static_cast<int>(sql.size()), &s.st_, nullptr);
    if (rc != SQLITE_OK) return sqlite_error(s.db_, rc);
    // Blank or comment-only SQL compiles without an error but yields no statement.
    if (!s.st_) return fail(ErrorKind::invalid_input, "empty statement");
    return s;
}

bool Statement::bind(int index, int64_t v) { return sqlite3_bind_int64(st_, index, v) == SQLITE_OK; }
bool Statement::bind(int index, double v) { return sqlite3_bind_double(st_, index, v) == SQLITE_OK; }
namespace {
// SQLite binds NULL for a null data pointer, which an empty view may carry;
// an empty text or blob must keep its class.
const char *non_null_data(std::string_view v) {
    static const char empty = 0;
    return v.empty() ? &empty : v.data();
}
}  // namespace

bool Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may end before the
    // statement is stepped.
    return sqlite3_bind_text64(st_, index, non_null_data(v), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}
bool Statement::bind(int index, Blob v) {
    return sqlite3_bind_blob64(st_, index, non_null_data(v.bytes), v.bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}
bool Statement::bind(int index, Null) { return sqlite3_bind_null(st_, index) == SQLITE_OK; }

Statement::Step Statement::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return Step::Row;
    if (rc == SQLITE_DONE) return Step::Done;
    return Step::Error;
}

Result<void> Statement::run() {
    for (;;) {
        switch (step()) {
            // Rows are discarded, so a statement that happens to return some still runs to its
            // end.
            case Step::Row: continue;
            case Step::Done: return ok();
            case Step::Error: return sqlite_error(db_, sqlite3_errcode(db_));
        }
    }
}

void Statement::reset() {
    sqlite3_reset(st_);
    // A reset alone keeps the old parameters, and a later run that binds fewer would silently
    // reuse them.
    sqlite3_clear_bindings(st_);
}

int Statement::column_count() const { return sqlite3_column_count(st_); }

int Statement::column_index(std::string_view name) const {
    const int n = column_count();
    for (int i = 0; i < n; ++i) {
        const char *c = sqlite3_column_name(st_, i);
        // Case matters here, and the first of several equal names wins.
        if (c && name == c) return i;
    }
    return -1;
}

bool Statement::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

std::optional<int64_t> Statement::get_int(int col) const {
    // The type is checked before reading because SQLite would convert: the text "12" would come
    // back as 12 instead of nothing.
    if (col < 0 || col >= column_count() || sqlite3_column_type(st_, col) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(st_, col);
}

std::optional<double> Statement::get_double(int col) const {
    // An integer 3 gives nothing here, even though it would fit a double.
    if (col < 0 || col >= column_count() || sqlite3_column_type(st_, col) != SQLITE_FLOAT) return std::nullopt;
    return sqlite3_column_double(st_, col);
}

std::optional<std::string> Statement::get_text(int col) const {
    if (col < 0 || col >= column_count() || sqlite3_column_type(st_, col) != SQLITE_TEXT) return std::nullopt;
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, col));
    // The explicit length keeps zero bytes inside the text; it is asked for after the text
    // pointer, once the value is in UTF-8.
    std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, col)));
    if (!is_valid_utf8(s)) return std::nullopt;
    return s;
}

std::optional<std::string> Statement::get_blob(int col) const {
    if (col < 0 || col >= column_count() || sqlite3_column_type(st_, col) != SQLITE_BLOB) return std::nullopt;
    const auto *p = static_cast<const char *>(sqlite3_column_blob(st_, col));
    // SQLite returns a null pointer for an empty blob, which becomes an empty string, not a
    // missing value.
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

bool DbLock::others_waiting() const { return db_ != nullptr && db_->waiting_.load() > 0; }

uint64_t DbLock::granted() const { return db_ ? db_->grants_.load() : 0; }

void DbLock::let_others_in() const {
    if (!lock_.owns_lock() || !others_waiting()) return;
    // Read while the mutex is still held, so any later change means that another thread got it.
    const uint64_t before = db_->grants_.load();
    lock_.unlock();
    // A mutex is not fair: taking it back at once could beat the waiting
    // thread again and again. Wait until one of them has had it; the limit
    // only guards against a waiter that gave up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // With before at 7, the first waiter to get the mutex makes it 8 and ends the loop; take_back
    // then queues behind whoever holds it.
    while (db_->grants_.load() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    take_back();
}

void DbLock::take_back() const {
    if (!db_) {
        lock_.lock();
        return;
    }
    db_->waiting_.fetch_add(1);
    lock_.lock();
    db_->waiting_.fetch_sub(1);
    // Adds exactly one grant, which without_lock relies on: 7 before and 8 after means nobody else
    // had the lock, 9 means somebody did.
    db_->grants_.fetch_add(1);
}

}  // namespace corvid
