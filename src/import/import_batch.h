// The transaction of an import: begun at the start, committed in batches,
// with other users of the store let in between two batches. A commit that fails is tried once more and then rolled back, so the caller
// can take back what it counted for that batch and report the failure.
// While it lives the connection makes no automatic checkpoints: with small
// batches SQLite's own would copy the log into the database (and sync it)
// after nearly every commit; the import asks for one when the log holds
// enough (commit_and_continue's `checkpoint`), after which the log starts
// over inside its file (cut back, while nobody waits for the store, once it
// grew past a batch). Between those, what each commit adds to the log is
// copied into the database on a thread of the batch's own while the import
// goes on, so that the checkpoint the import waits for has little left to
// copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

class ImportBatch {
public:
    // Runs BEGIN. When that fails (the caller's own transaction is open, for
    // one) the statements run in that transaction and commit() does nothing.
    explicit ImportBatch(const DbLock &db);
    // Rolls back whatever is still uncommitted and gives the connection its
    // automatic checkpoints back.
    ~ImportBatch();
    ImportBatch(const ImportBatch &) = delete;
    ImportBatch &operator=(const ImportBatch &) = delete;

    // Commits the batch and begins the next one. In between, threads that
    // wait for the store's lock get it (DbLock::let_others_in), so that a
    // long import never holds the store for more than one batch. On failure
    // the batch is rolled back and the error is the user's text naming the
    // database error. With `checkpoint`, what is committed is also copied
    // from the write-ahead log into the database (after the waiting threads
    // have had their turn), so that the log starts over and does not grow
    // with the number of batches; what readers keep from being copied is
    // left for a later checkpoint.
    Result<void> commit_and_continue(bool checkpoint = false);
    // Other threads used the store during the last commit_and_continue: what
    // the caller read of it before may be stale.
    bool others_ran() const { return others_ran_; }
    // Commits the last batch and ends the transaction.
    Result<void> finish();

private:
    class LogCopier;
    Result<void> commit();
    // Starts copying what is committed into the database on the copier's
    // thread.
    void copy_log();
    // Copies the log into the database and empties it.
    void empty_log();
    const DbLock &db_;
    std::unique_ptr<LogCopier> copier_;  // made at the first commit of a store on disk
    // The connection's own setting, given back at the end.
    std::optional<int64_t> auto_checkpoint_;
    bool open_ = false;
    bool others_ran_ = false;
};

}  // namespace corvid
