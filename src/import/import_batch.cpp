// Batched import transactions.
#include "import/import_batch.h"

#include <string>

#include "base/text.h"

namespace corvid {

ImportBatch::ImportBatch(const DbLock &db) : db_(db) {
    auto_checkpoint_ = query_int(db_, "PRAGMA wal_autocheckpoint");
    if (auto_checkpoint_) (void)sqlite3_wal_autocheckpoint(db_->raw(), 0);
    log_limit_ = query_int(db_, "PRAGMA journal_size_limit");
    if (log_limit_) (void)db_->exec("PRAGMA journal_size_limit=0");
    open_ = db_->exec("BEGIN").ok();
}

ImportBatch::~ImportBatch() {
    if (open_) (void)db_->exec("ROLLBACK");
    // Another import on this connection may have changed them before: only
    // what this one changed is given back.
    if (auto_checkpoint_ && *auto_checkpoint_ > 0)
        (void)sqlite3_wal_autocheckpoint(db_->raw(), static_cast<int>(*auto_checkpoint_));
    if (log_limit_ && *log_limit_ != 0)
        (void)db_->exec(("PRAGMA journal_size_limit=" + std::to_string(*log_limit_)).c_str());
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
            empty_log();
            let_in();  // whoever came during the checkpoint, before the next batch
        }
        open_ = db_->exec("BEGIN").ok();
    }
    return r;
}

void ImportBatch::empty_log() {
    // Copying the log into the database and syncing it takes hundreds of
    // milliseconds for a full batch; the window waiting for the store meanwhile
    // would freeze. A passive checkpoint on a connection of the import's own
    // copies what is committed without the store's lock, letting everyone
    // write on, and is run again (a few times at most) while they did. Once
    // it has copied everything, the log is emptied under the lock, which then
    // has nothing left to copy or sync; readers of an older snapshot (the
    // window's list) are not waited for. Otherwise the next commit starts the
    // log over and cuts its file back (journal_size_limit is 0 while the
    // import runs), or a later checkpoint copies what is left.
    const char *file = sqlite3_db_filename(db_->raw(), "main");
    if (!file || !*file) return;  // a store in memory has no log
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
    if (!copied_all) return;
    const auto wait_ms = query_int(db_, "PRAGMA busy_timeout");
    if (!wait_ms) return;  // it could not be given back after the checkpoint
    (void)sqlite3_busy_timeout(db_->raw(), 0);
    (void)sqlite3_wal_checkpoint_v2(db_->raw(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    (void)sqlite3_busy_timeout(db_->raw(), static_cast<int>(*wait_ms));
}

Result<void> ImportBatch::finish() { return commit(); }

}  // namespace corvid
