// Backups of the store and the staged restore that replaces it at the next
// start of the windowed program.
//
// A backup is one SQLite database written by "VACUUM INTO" from the open
// store connection. A restore is staged as "restore.db" in the data folder
// and swapped in by apply_pending_restore before anything opens the store;
// the replaced database is kept as "mail.before-restore.db".
#pragma once

#include <filesystem>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

// Writes a consistent copy of the store behind `db` to `dest`. The copy is
// made in a temporary file beside `dest` and renamed over it only when
// complete, so a failed backup leaves an earlier file at `dest` untouched;
// temporary files that an interrupted backup left in that folder are removed.
// The store's own files (the database, its -wal and -shm) are refused.
Result<void> backup_to(const DbLock &db, const std::filesystem::path &dest);

// Checks that `chosen` is a backup of this program (it answers
// "SELECT COUNT(*) FROM accounts") and copies it to "restore.db" in the data
// folder, replacing an earlier staged file. A file that fails SQLite's
// integrity check is refused with the same text. Nothing is staged on failure.
// A backup in write-ahead-log mode is staged with the rows still in its log.
Result<void> stage_restore(const std::filesystem::path &chosen);
Result<void> stage_restore(const std::filesystem::path &chosen, const std::filesystem::path &data_folder);

// When "restore.db" waits in the data folder: moves "mail.db" (with every
// committed row, including those still in its write-ahead log) to
// "mail.before-restore.db" and puts "restore.db" in its place. Stops at the
// first step that fails, leaving the files so that the next start can try
// again without losing the current store. The outcome is logged.
void apply_pending_restore();
void apply_pending_restore(const std::filesystem::path &data_folder);

}  // namespace corvid
