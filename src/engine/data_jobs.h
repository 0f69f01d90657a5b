// Data jobs: imports of mail and contacts, exports, backups and the staging of
// a restore, handed to the engine as one DataJob each and answered with one
// notice and the three refresh events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "import/import_summary.h"

namespace corvid {

namespace data_job {

// A folder tree of EML files into local folders.
struct ImportEmlTree {
    std::filesystem::path folder;
};
// Chosen EML files into a folder (the local "Imported" one when none is given
// or it no longer exists).
struct ImportMessageFiles {
    std::vector<std::filesystem::path> files;
    std::optional<int64_t> target_folder;
};
// An MBOX file into the local folder named after it.
struct ImportMbox {
    std::filesystem::path file;
};
// The cards of a vCard file as saved contacts.
struct ImportVcards {
    std::filesystem::path file;
};
// Every contact as one vCard file.
struct ExportVcards {
    std::filesystem::path file;
};
// A folder's downloaded messages as one MBOX file.
struct ExportMbox {
    int64_t folder_id = 0;
    std::filesystem::path file;
};
// A complete copy of the store.
struct Backup {
    std::filesystem::path file;
};
// A backup staged to replace the store at the next start.
struct Restore {
    std::filesystem::path file;
};

}  // namespace data_job

// One data job; the variant's index is its kind's fixed number.
using DataJob = std::variant<data_job::ImportEmlTree, data_job::ImportMessageFiles, data_job::ImportMbox,
                             data_job::ImportVcards, data_job::ExportVcards, data_job::ExportMbox, data_job::Backup,
                             data_job::Restore>;

// "Messages: N, folders: N, contacts: N", with " — errors: N" when there were
// errors (the error texts themselves are left out); labels in the interface
// language.
std::string import_summary_text(const ImportSummary &summary);

// Starts the job on the blocking pool and returns at once; the outcome
// arrives as events (see data_job_run).
void run_data_job(Engine &engine, DataJob job);

// The job itself, on the calling thread: runs it under the writer lock (which
// an import lets waiting threads have between its batches; a backup of a
// store on disk reads a snapshot on a connection of its own and needs no
// lock), then tells Info
// with the result text, FoldersChanged, MessagesChanged and AccountsChanged,
// in this order, whatever the outcome. Failures are told as that same Info
// text, never as an Error; nothing is logged.
void data_job_run(DataJob job, const std::shared_ptr<EngineShared> &shared);

}  // namespace corvid
