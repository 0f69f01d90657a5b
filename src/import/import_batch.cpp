// Batched import transactions.
#include "import/import_batch.h"

#include "base/text.h"

namespace corvid {

ImportBatch::ImportBatch(const DbLock &db) : db_(db) { open_ = db_->exec("BEGIN").ok(); }

ImportBatch::~ImportBatch() {
    if (open_) (void)db_->exec("ROLLBACK");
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
        if (checkpoint && r && !db_->in_transaction()) (void)db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        // Only with no transaction open: the others' writes must be theirs.
        if (!db_->in_transaction() && db_.others_waiting()) {
            db_.let_others_in();
            others_ran_ = true;
        }
        open_ = db_->exec("BEGIN").ok();
    }
    return r;
}

Result<void> ImportBatch::finish() { return commit(); }

}  // namespace corvid
