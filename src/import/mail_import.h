// Mail files in and out of the store: a folder tree of EML files, chosen EML
// files and MBOX files are imported into local folders (or a chosen folder);
// a folder's downloaded messages are exported as one MBOX file.
//
// Every function takes the connection of a Db whose lock the caller holds for
// the whole run. The imports run in their own transaction, committed in
// batches; a batch whose commit fails is rolled back, reported in `errors`
// and not counted. A message that cannot be stored is reported in `errors`
// as its file's path, ": " and the store's error, and not counted; one the
// folder already holds is passed over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "import/import_summary.h"
#include "store/sqlite.h"

namespace corvid {

// The bulk imports read and summarise messages a chunk at a time while they
// store the chunk before: a chunk holds at most 256 messages and, past its
// first message, at most this many bytes of them, so that an import holds
// about two chunks in memory whatever the number and size of its files.
inline constexpr size_t kImportChunkBytes = 16 << 20;

// An MBOX import commits once its open batch holds this many added messages
// or this many bytes of them, whichever comes first, and every bulk import
// checkpoints the store's write-ahead log once this many messages have been
// committed since the last checkpoint: a file of any size needs about one
// batch of log on disk, and an import that is killed keeps every batch
// committed before (a rerun passes over those by their Message-ID).
inline constexpr int64_t kMboxBatchMessages = 1000;
inline constexpr size_t kMboxBatchBytes = 32 << 20;
// ... or this many bytes of messages. Less than a batch, so that the log's
// file stays small enough to be started over inside rather than cut back
// (see ImportBatch::empty_log): cutting back the log of 32 MiB of messages
// took 20-50 ms under the store's lock (up to 150 ms on a busy machine), and
// whoever comes for the store meanwhile waits for it.
inline constexpr size_t kCheckpointBytes = 8 << 20;

// Every bulk import also commits once its open batch has been written for
// this long, and lets threads that wait for the store in after each commit.
// A commit writes out the full-text index of the whole batch, and a thread
// waiting for the store (the window saving a draft) waits for that: a batch
// of 1,000 messages took up to a second to commit. Bounded by time, a
// commit's work stays in proportion to the time its batch was written
// (during a 200 MB import on a busy machine: commits of 18 ms at the median),
// whatever the size of the messages or the speed of the machine.
inline constexpr std::chrono::milliseconds kImportBatchTime{25};

// Stores one raw message into the folder as read, unless the folder already
// holds its (non-empty) Message-ID; counts the addresses of a stored message
// as contact uses. The new message id, or as insert_message: a `duplicate`
// error when the folder holds the message, any other error when it could not
// be stored.
Result<int64_t> import_message(const DbLock &db, int64_t account_id, int64_t folder_id, std::string_view raw);
// Makes sure that the folder chain names[0]/names[1]/... exists under the
// account (delimiter "/", no role), adding 1 to `created` for each folder it
// creates; the id of the last folder, or the store's error when one of them
// cannot be made.
Result<int64_t> ensure_local_folder(const DbLock &db, int64_t account_id, std::span<const std::string> names,
                                    int64_t &created);
// Imports every *.eml file (any letter case) below `root` into local folders
// named after the root and its sub-folders; commits every 200 messages. A
// root that cannot be listed (missing, unreadable, not a folder) is an error
// naming it and the system's reason, and nothing is created.
Result<ImportSummary> import_eml_tree(const DbLock &db, const std::filesystem::path &root,
                                      const ImportProgress &progress = {}, const ImportClock &clock = {});
// Imports the given EML files into `target` (a folder of any account) when it
// exists, else into the local folder "Внесени" / "Imported".
ImportSummary import_message_files(const DbLock &db, std::span<const std::filesystem::path> files,
                                   std::optional<int64_t> target, const ImportProgress &progress = {},
                                   const ImportClock &clock = {});
// Imports the messages of an MBOX file into the local folder named after the
// file (its name without the last extension; "MBOX" without a name), in
// batches of kMboxBatchMessages / kMboxBatchBytes. The
// file is read as it is stored, so the progress gives no total (0) until the
// end; a read that fails mid-way keeps the messages stored before it and is
// reported in `errors`. A file that cannot be opened or read at all (missing,
// unreadable, a folder) is an error naming it and the system's reason, and
// nothing is created.
Result<ImportSummary> import_mbox(const DbLock &db, const std::filesystem::path &path,
                                  const ImportProgress &progress = {}, const ImportClock &clock = {});
// Writes the folder's messages that have a stored body, oldest first, as an
// MBOX file (private to the user), a piece at a time; the number written, or
// the write error.
Result<int64_t> export_mbox(const DbLock &db, int64_t folder_id, const std::filesystem::path &path);
// The data folder of the eM Client program, when one exists in the
// application-data folders.
std::optional<std::filesystem::path> find_emclient_data();

}  // namespace corvid
