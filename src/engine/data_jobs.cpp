// The engine's data jobs and the import summary text.
#include "engine/data_jobs.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "import/backup.h"
#include "import/mail_import.h"
#include "import/vcard.h"

namespace corvid {

namespace {

// The notice of a backup: "Backup created: PATH", or the store's error text.
std::string backup_text(const Result<void> &made, const std::filesystem::path &file) {
    if (!made) return made.error();
    return fmt::format("{} {}", tr("Резервното копие е готово:", "Backup created:"), sanitize_utf8(file.string()));
}

// A backup of a store on disk: "VACUUM INTO" on a read connection of its own
// copies one committed snapshot while the writer goes on (write-ahead-log
// mode), so a backup of a large store never holds up the window's writes.
// None when no such connection can be had; the caller then uses the writer.
std::optional<Result<void>> backup_from_snapshot(const Db &store, const std::filesystem::path &dest) {
    if (store.file().empty()) return std::nullopt;
    auto reader = Connection::open(store.file(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!reader || !reader->exec("PRAGMA busy_timeout=5000")) return std::nullopt;
    return backup_to(DbLock::unshared(*reader), dest);
}

// The notice of an import: its summary, or why its file or folder could
// not be read at all.
std::string summary_or_error(const Result<ImportSummary> &imported) {
    return imported ? import_summary_text(*imported) : imported.error();
}

// The result text of one job; the caller holds the writer lock.
std::string job_text(const DbLock &db, const DataJob &job) {
    struct Visit {
        const DbLock &db;

        std::string operator()(const data_job::ImportEmlTree &j) const {
            return summary_or_error(import_eml_tree(db, j.folder, [](int64_t, int64_t) {}));
        }
        std::string operator()(const data_job::ImportMessageFiles &j) const {
            return import_summary_text(import_message_files(db, j.files, j.target_folder));
        }
        std::string operator()(const data_job::ImportMbox &j) const { return summary_or_error(import_mbox(db, j.file)); }
        std::string operator()(const data_job::ImportVcards &j) const {
            return summary_or_error(import_vcards(db, j.file));
        }
        std::string operator()(const data_job::ExportVcards &j) const {
            auto written = export_vcards(db, j.file);
            if (!written) return written.error();
            return fmt::format("{} {}", tr("Изнесени контакти:", "Contacts exported:"), *written);
        }
        std::string operator()(const data_job::ExportMbox &j) const {
            auto written = export_mbox(db, j.folder_id, j.file);
            if (!written) return written.error();
            return fmt::format("{} {}", tr("Изнесени писма:", "Messages exported:"), *written);
        }
        std::string operator()(const data_job::Backup &j) const { return backup_text(backup_to(db, j.file), j.file); }
        std::string operator()(const data_job::Restore &j) const {
            // Only the file is checked and copied; the lock is held all the
            // same, so that no other job runs meanwhile.
            auto staged = stage_restore(j.file);
            if (!staged) return staged.error();
            return tr("Копието ще бъде възстановено при следващото пускане на програмата.",
                      "The backup will be restored the next time the program starts.");
        }
    };
    return std::visit(Visit{db}, job);
}

}  // namespace

std::string import_summary_text(const ImportSummary &summary) {
    std::string text = fmt::format("{} {}, {} {}, {} {}", tr("Писма:", "Messages:"), summary.messages,
                                   tr("папки:", "folders:"), summary.folders, tr("контакти:", "contacts:"),
                                   summary.contacts);
    if (!summary.errors.empty()) text += fmt::format(" \u2014 {} {}", tr("грешки:", "errors:"), summary.errors.size());
    return text;
}

void data_job_run(DataJob job, const std::shared_ptr<EngineShared> &shared) {
    std::string text;
    const auto *backup = std::get_if<data_job::Backup>(&job);
    if (auto made = backup ? backup_from_snapshot(*shared->db, backup->file) : std::nullopt) {
        text = backup_text(*made, backup->file);
    } else {
        DbLock db = shared->db->lock();
        text = job_text(db, job);
    }
    shared->emit(event::Info{std::move(text)});
    shared->emit(event::FoldersChanged{});
    shared->emit(event::MessagesChanged{});
    shared->emit(event::AccountsChanged{});
}

namespace {

asio::awaitable<void> data_job_task(Runtime &runtime, std::shared_ptr<EngineShared> shared, DataJob job) {
    auto work = [shared, job = std::move(job)]() mutable { data_job_run(std::move(job), shared); };
    co_await runtime.run_blocking(work);
}

}  // namespace

void run_data_job(Engine &engine, DataJob job) {
    engine.runtime->spawn(data_job_task(*engine.runtime, engine.shared, std::move(job)));
}

}  // namespace corvid
