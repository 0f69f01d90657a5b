// Batched import transactions.
#include "import/import_batch.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "import/mail_import.h"

namespace corvid {

// Copies what is committed in the store's log into its database on a thread
// of its own, through a connection of its own: a passive checkpoint, which
// takes neither the store's lock nor the import's thread, and which SQLite
// runs beside the writer's next batch.
class ImportBatch::LogCopier {
public:
    // Throws std::system_error when no thread can be started.
    explicit LogCopier(std::string file) : file_(std::move(file)), thread_([this] { run(); }) {}
    ~LogCopier() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // A copy cut short leaves the database as valid as before; the
            // rest is copied by a later checkpoint.
            if (copying_ && conn_.is_open()) sqlite3_interrupt(conn_.raw());
        }
        wake_.notify_all();
        thread_.join();
    }
    LogCopier(const LogCopier &) = delete;
    LogCopier &operator=(const LogCopier &) = delete;

    // Starts a copy of what is committed now, unless one is under way.
    void start() {
        {
            std::lock_guard lock(mutex_);
            if (wanted_ || copying_) return;
            wanted_ = true;
        }
        wake_.notify_all();
    }
    // Returns once no copy is under way.
    void wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return !wanted_ && !copying_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || wanted_; });
            if (stopping_) return;
            wanted_ = false;
            copying_ = true;
            lock.unlock();
            copy();
            lock.lock();
            copying_ = false;
            idle_.notify_all();
        }
    }
    void copy() {
        if (!conn_.is_open()) {
            auto own = Connection::open(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            // A new connection finds the log when it first reads.
            if (!own || !own->exec("SELECT COUNT(*) FROM sqlite_schema")) return;
            std::lock_guard lock(mutex_);
            conn_ = std::move(own).value();
        }
        (void)sqlite3_wal_checkpoint_v2(conn_.raw(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

    const std::string file_;
    Connection conn_;  // the copying thread's own; opened under the mutex
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    bool wanted_ = false, copying_ = false, stopping_ = false;
    std::thread thread_;  // last: started once everything above is made
};

ImportBatch::ImportBatch(const DbLock &db) : db_(db) {
    auto_checkpoint_ = query_int(db_, "PRAGMA wal_autocheckpoint");
    if (auto_checkpoint_) (void)sqlite3_wal_autocheckpoint(db_->raw(), 0);
    open_ = db_->exec("BEGIN").ok();
}

ImportBatch::~ImportBatch() {
    if (open_) (void)db_->exec("ROLLBACK");
    // Another import on this connection may have changed them before: only
    // what this one changed is given back.
    if (auto_checkpoint_ && *auto_checkpoint_ > 0)
        (void)sqlite3_wal_autocheckpoint(db_->raw(), static_cast<int>(*auto_checkpoint_));
}

Result<void> ImportBatch::commit() {
    if (!open_) return ok();
    open_ = false;
    auto r = db_->exec("COMMIT");
    if (!r) r = db_->exec("COMMIT");  // the lock may have been released meanwhile
    if (r) return ok();
    (void)db_->exec("ROLLBACK");  // an error may have ended the transaction already
    return fail(r.kind(), tr("Внасянето не е записано: ", "The import was not saved: ") + r.error());
}

Result<void> ImportBatch::commit_and_continue(bool checkpoint) {
    const bool was_open = open_;
    auto r = commit();
    others_ran_ = false;
    if (was_open) {
        // Only with no transaction open: the others' writes must be theirs.
        auto let_in = [&] {
            if (!db_->in_transaction() && db_.others_waiting()) {
                db_.let_others_in();
                others_ran_ = true;
            }
        };
        let_in();
        if (checkpoint && r && !db_->in_transaction()) {
            if (copier_) copier_->wait();  // one checkpoint at a time
            empty_log();
            let_in();  // whoever came during the checkpoint, before the next batch
        } else if (r) {
            copy_log();
        }
        open_ = db_->exec("BEGIN").ok();
    }
    return r;
}

void ImportBatch::copy_log() {
    if (!copier_) {
        const char *file = sqlite3_db_filename(db_->raw(), "main");
        if (!file || !*file) return;  // a store in memory has no log
        try {
            copier_ = std::make_unique<LogCopier>(file);
        } catch (const std::system_error &) {
            return;  // the checkpoints copy it all then
        }
    }
    copier_->start();
}

void ImportBatch::empty_log() {
    // Copying the log into the database and syncing it takes hundreds of
    // milliseconds for a full batch; the window waiting for the store
    // meanwhile would freeze. A passive checkpoint on a connection of the
    // import's own copies what is committed without the store's lock,
    // letting everyone use the store on. Once it has copied everything, the
    // next writer starts the log over inside its file. The file is cut back
    // only when it has grown past kMboxBatchBytes (a batch of large
    // messages, or a reader of an older snapshot, the window's list, that
    // held the log back): the log of a checkpoint's worth of messages
    // (kCheckpointBytes of them make two to four times as much log, with
    // their index) would only grow again by the next checkpoint, and cutting
    // a file back takes tens of milliseconds under the lock (the more the
    // larger it is; 300 ms of a 40 MB import). It is cut back under the
    // lock, which then has nothing left to copy or sync, and only when
    // nobody waits for the store. Writers never cut the file back
    // themselves (journal_size_limit stays the store's own while the import
    // runs): the first commit into a log started over would do it under the
    // lock, and that might be the window's autosave (one took 171 ms).
    const char *file = sqlite3_db_filename(db_->raw(), "main");
    if (!file || !*file) return;  // a store in memory has no log
    // Run again (a few times at most) while others wrote meanwhile: what
    // they wrote would be copied and synced under the lock.
    bool copied_all = false;
    for (int round = 0; round < 3 && !copied_all; ++round) {
        bool caught_up = false;
        const bool others = db_.without_lock([&] {
            auto own = Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            int in_log = -1, copied = -1;
            // A new connection finds the log when it first reads.
            if (own && own->exec("SELECT COUNT(*) FROM sqlite_schema") &&
                sqlite3_wal_checkpoint_v2(own->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &in_log, &copied) == SQLITE_OK)
                caught_up = copied == in_log;
        });
        others_ran_ = others_ran_ || others;
        if (!caught_up) return;  // a reader holds part of it back
        copied_all = !others;
    }
    if (!copied_all || db_.others_waiting()) return;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(sqlite3_filename_wal(file), ec);
    if (ec || size <= kMboxBatchBytes) return;
    const auto wait_ms = query_int(db_, "PRAGMA busy_timeout");
    if (!wait_ms) return;  // it could not be given back after the checkpoint
    (void)sqlite3_busy_timeout(db_->raw(), 0);
    (void)sqlite3_wal_checkpoint_v2(db_->raw(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    (void)sqlite3_busy_timeout(db_->raw(), static_cast<int>(*wait_ms));
}

Result<void> ImportBatch::finish() { return commit(); }

}  // namespace corvid
