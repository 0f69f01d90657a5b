// RAII wrappers around SQLite: a connection, a prepared statement, and `Db`,
// a connection behind a mutex. Every outside value reaches SQL as a bound
// parameter; columns are read strictly by their storage class.
//
// Thread safety: a Connection is opened without SQLite's own mutex and must be
// used by one thread at a time. `Db` owns one connection and a mutex; store
// functions take a `DbLock`, which can only be had from `Db::lock()` (or, for a
// connection owned by one thread alone, `DbLock::unshared`), so a caller
// visibly holds the lock for the whole store call.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvid {

// Bytes bound as a BLOB.
struct Blob {
    std::string_view bytes;
};
// SQL NULL as a parameter.
struct Null {};

// The kind of a failed SQLite call by its extended result code: a broken
// unique key is `duplicate`, anything else (full disk, read-only or corrupt
// database, busy, refused by a trigger) is `store`.
ErrorKind sqlite_error_kind(int extended_code);

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3 *db) : db_(db) {}
    Connection(Connection &&o) noexcept : db_(o.db_) { o.db_ = nullptr; }
    Connection &operator=(Connection &&o) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // Opens a database with the given sqlite3_open_v2 flags; the error is
    // SQLite's message (with its code) of the failed open.
    static Result<Connection> open(const std::string &path, int flags);

    sqlite3 *raw() const { return db_; }
    bool is_open() const { return db_ != nullptr; }
    // Runs one or more statements without parameters.
    Result<void> exec(const char *sql);
    int64_t last_insert_rowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // True while a transaction is open on the connection.
    bool in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
    // The text of the connection's last error ("message (code N)").
    std::string error_text() const;
    // The connection's last error with its kind (see sqlite_error_kind).
    Error last_error() const;
    void close();

private:
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(Statement &&o) noexcept : st_(o.st_), db_(o.db_) { o.st_ = nullptr; }
    Statement &operator=(Statement &&o) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    static Result<Statement> prepare(const Connection &conn, std::string_view sql);

    // Binds parameter `index` (1-based). Returns false when SQLite refuses.
    bool bind(int index, int64_t v);
    bool bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
    bool bind(int index, unsigned v) { return bind(index, static_cast<int64_t>(v)); }
    bool bind(int index, bool v) { return bind(index, static_cast<int64_t>(v ? 1 : 0)); }
    bool bind(int index, double v);
    bool bind(int index, std::string_view v);
    bool bind(int index, const std::string &v) { return bind(index, std::string_view(v)); }
    bool bind(int index, const char *v) { return bind(index, std::string_view(v)); }
    bool bind(int index, Blob v);
    bool bind(int index, Null);
    template <class T>
    bool bind(int index, const std::optional<T> &v) {
        return v ? bind(index, *v) : bind(index, Null{});
    }
    // Binds every argument in order, starting at parameter 1.
    template <class... Args>
    bool bind_all(const Args &...args) {
        int i = 0;
        return (bind(++i, args) && ...);
    }

    enum class Step { Row, Done, Error };
    Step step();
    // Steps until the statement is done; the error text when it fails.
    Result<void> run();
    void reset();

    int column_count() const;
    // Index of a result column by name; -1 when there is none.
    int column_index(std::string_view name) const;
    bool is_null(int col) const;
    // Strict readers: a value only when the column holds that storage class
    // (text additionally must be valid UTF-8).
    std::optional<int64_t> get_int(int col) const;
    std::optional<double> get_double(int col) const;
    std::optional<std::string> get_text(int col) const;
    std::optional<std::string> get_blob(int col) const;

    sqlite3_stmt *raw() const { return st_; }

private:
    sqlite3_stmt *st_ = nullptr;
    sqlite3 *db_ = nullptr;
};

class Db;

// Proof that the caller holds a connection's lock; store functions take it.
class DbLock {
public:
    Connection &conn() const { return *conn_; }
    Connection *operator->() const { return conn_; }
    // For a connection that only one thread ever uses (a private connection
    // of a tool or a test): no mutex to take.
    static DbLock unshared(Connection &conn) { return DbLock(conn, {}, nullptr); }

    // True when another thread is waiting for this connection's lock.
    bool others_waiting() const;
    // For long jobs (imports) between two batches: when other threads wait
    // for the lock, hands it to them and takes it back once one of them has
    // had it (or after a short while), so that short store operations never
    // wait behind a whole job. The caller must have no transaction open, or
    // the others' statements would run inside it, and must expect the store
    // to have changed meanwhile. Nothing happens when nobody waits.
    void let_others_in() const;
    // Runs fn() without holding the lock, then takes it back: for long work
    // that needs no statement on this connection (a checkpoint on a
    // connection of its own), during which whoever waits for the store may
    // use it. True when another thread had the lock meanwhile, so that what
    // the caller read of the store before may be stale. The caller must have
    // no transaction open.
    template <class Fn>
    bool without_lock(Fn &&fn) const {
        if (!lock_.owns_lock()) {
            fn();
            return false;
        }
        const uint64_t before = granted();
        lock_.unlock();
        fn();
        take_back();
        return granted() != before + 1;
    }

private:
    friend class Db;
    uint64_t granted() const;
    // Takes the lock again after stepping aside, as Db::lock does: counted
    // among the waiting threads while it waits, so that whoever holds the
    // store meanwhile (another import) hands it back at its next batch
    // instead of keeping it for a whole one, and counted as a grant.
    void take_back() const;
    DbLock(Connection &conn, std::unique_lock<std::mutex> lock, Db *db)
        : conn_(&conn), lock_(std::move(lock)), db_(db) {}
    Connection *conn_;
    // Mutable only for let_others_in: the holder is the same before and after.
    mutable std::unique_lock<std::mutex> lock_;
    Db *db_;
};

// A connection behind a mutex, shared by the tasks of one process.
class Db {
public:
    explicit Db(Connection conn) : conn_(std::move(conn)) {
        const char *file = conn_.is_open() ? sqlite3_db_filename(conn_.raw(), "main") : nullptr;
        if (file) file_ = file;
    }
    // The database file the connection opened; empty for an in-memory store.
    // Fixed at construction, so it needs no lock.
    const std::string &file() const { return file_; }
    DbLock lock() {
        waiting_.fetch_add(1);
        std::unique_lock<std::mutex> held(mutex_);
        waiting_.fetch_sub(1);
        grants_.fetch_add(1);
        return DbLock(conn_, std::move(held), this);
    }

private:
    friend class DbLock;
    std::mutex mutex_;
    std::atomic<int> waiting_{0};       // threads inside lock() that do not hold the mutex yet
    std::atomic<uint64_t> grants_{0};   // times lock() has handed the mutex out
    Connection conn_;
    std::string file_;
};

// A read transaction for the life of the object unless the caller's own is
// open: the statements inside read one snapshot of the store, and SQLite
// takes its file and log locks once instead of once per statement run.
class ReadTransaction {
public:
    explicit ReadTransaction(const DbLock &db) : db_(db), own_(!db->in_transaction() && db->exec("BEGIN").ok()) {}
    ReadTransaction(DbLock &&) = delete;  // the lock must outlive the transaction
    ~ReadTransaction() {
        if (own_) (void)db_->exec("COMMIT");
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    const DbLock &db_;
    bool own_;
};

// One statement prepared on first use and run many times on one connection:
// for loops that store record after record. Each run binds its arguments,
// steps and resets the statement, so that it holds nothing between runs.
// Lives no longer than the lock of the connection it runs on.
class ReusedStatement {
public:
    explicit ReusedStatement(std::string_view sql) : sql_(sql) {}

    // Runs a statement that returns no rows.
    template <class... Args>
    Result<void> run(const DbLock &db, const Args &...args) {
        auto st = get(db);
        if (!st) return std::move(st).take_error();
        Statement &s = **st;
        Result<void> r = s.bind_all(args...) ? s.run() : db->last_error();
        s.reset();
        return r;
    }
    // The first column of the first row as an integer; none without a row.
    template <class... Args>
    std::optional<int64_t> query_int(const DbLock &db, const Args &...args) {
        auto st = get(db);
        if (!st) return std::nullopt;
        Statement &s = **st;
        std::optional<int64_t> v;
        if (s.bind_all(args...) && s.step() == Statement::Step::Row) v = s.get_int(0);
        s.reset();
        return v;
    }
    // The prepared statement, for reading rows: the caller resets it.
    Result<Statement *> get(const DbLock &db) {
        if (!st_.raw()) {
            auto st = Statement::prepare(db.conn(), sql_);
            if (!st) return std::move(st).take_error();
            st_ = std::move(st).value();
        }
        return &st_;
    }

private:
    std::string_view sql_;
    Statement st_;
};

// Prepares, binds and runs a statement that returns no rows.
template <class... Args>
Result<void> exec_sql(const DbLock &db, std::string_view sql, const Args &...args) {
    auto st = Statement::prepare(db.conn(), sql);
    if (!st) return std::move(st).take_error();
    if (!st->bind_all(args...)) return db->last_error();
    return st->run();
}

// Runs a query and gives its first column of the first row as an integer.
template <class... Args>
std::optional<int64_t> query_int(const DbLock &db, std::string_view sql, const Args &...args) {
    auto st = Statement::prepare(db.conn(), sql);
    if (!st || !st->bind_all(args...)) return std::nullopt;
    if (st->step() != Statement::Step::Row) return std::nullopt;
    return st->get_int(0);
}

// Runs a query and gives its first column of the first row as text.
template <class... Args>
std::optional<std::string> query_text(const DbLock &db, std::string_view sql, const Args &...args) {
    auto st = Statement::prepare(db.conn(), sql);
    if (!st || !st->bind_all(args...)) return std::nullopt;
    if (st->step() != Statement::Step::Row) return std::nullopt;
    return st->get_text(0);
}

}  // namespace corvid
