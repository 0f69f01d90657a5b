// The transaction of an import: begun at the start, committed in batches,
// with other users of the store let in between two batches. A commit that fails is tried once more and then rolled back, so the caller
// can take back what it counted for that batch and report the failure.
#pragma once

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

class ImportBatch {
public:
    // Runs BEGIN. When that fails (the caller's own transaction is open, for
    // one) the statements run in that transaction and commit() does nothing.
    explicit ImportBatch(const DbLock &db);
    // Rolls back whatever is still uncommitted.
    ~ImportBatch();
    ImportBatch(const ImportBatch &) = delete;
    ImportBatch &operator=(const ImportBatch &) = delete;

    // Commits the batch and begins the next one. In between, threads that
    // wait for the store's lock get it (DbLock::let_others_in), so that a
    // long import never holds the store for more than one batch. On failure
    // the batch is rolled back and the error is the user's text naming the
    // database error. With `checkpoint`, a committed batch is also copied
    // from the write-ahead log into the database and the log emptied, so
    // that the log does not grow with the number of batches; a checkpoint
    // that readers keep from finishing is left for SQLite's own.
    Result<void> commit_and_continue(bool checkpoint = false);
    // Other threads used the store during the last commit_and_continue: what
    // the caller read of it before may be stale.
    bool others_ran() const { return others_ran_; }
    // Commits the last batch and ends the transaction.
    Result<void> finish();

private:
    Result<void> commit();
    const DbLock &db_;
    bool open_ = false;
    bool others_ran_ = false;
};

}  // namespace corvid
