// The transaction of an import: begun at the start, committed in batches.
// A commit that fails is tried once more and then rolled back, so the caller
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

    // Commits the batch and begins the next one. On failure the batch is
    // rolled back and the error is the user's text naming the database error.
    Result<void> commit_and_continue();
    // Commits the last batch and ends the transaction.
    Result<void> finish();

private:
    Result<void> commit();
    const DbLock &db_;
    bool open_ = false;
};

}  // namespace corvid
