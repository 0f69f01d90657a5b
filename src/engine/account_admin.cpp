// Account and contact administration: saving and deleting accounts with
// their workers, the statistics figures, and contact cards.
#include "engine/account_admin.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "engine/background.h"
#include "engine/blocking_job.h"
#include "engine/list_loading.h"
#include "store/contacts.h"
#include "store/stats.h"

namespace corvid {

namespace {

// Takes the account's worker out of the map and aborts its tasks; nothing
// waits for them to end. An account without a worker changes nothing.
void remove_worker(WorkerMap &map, int64_t account_id) {
    // Held to the end of the function, so the lookup, the abort and the erase are one step for
    // other threads that take this mutex.
    std::lock_guard lock(map.mutex);
    auto it = map.workers.find(account_id);
    if (it == map.workers.end()) return;
    // The abort must come before the erase, which destroys the worker and invalidates the
    // iterator.
    it->second.abort_tasks();
    map.workers.erase(it);
}

Error blank_contact_address() {
    return fail(ErrorKind::invalid_input,
                tr("Контактът няма адрес на електронна поща.", "The contact has no e-mail address."));
}

}  // namespace

Result<int64_t> update_account(Engine &engine, const Account &account) {
    // A placeholder that the block below always overwrites; it lets the result outlive the lock's
    // scope.
    Result<int64_t> saved = fail("");
    {
        // The inner scope gives the writer lock back before the worker is started and the events
        // are sent.
        const DbLock db = engine.shared->db->lock();
        saved = save_account(db, account);
    }
    // A failed save skips this, so the old worker keeps running with the settings it already had.
    if (saved) start_account_worker(engine, *saved);  // replaces the old worker whole
    engine.shared->emit(event::AccountsChanged{});
    engine.shared->emit(event::FoldersChanged{});
    return saved;
}

void delete_account(Engine &engine, int64_t account_id) {
    // The worker goes first, so no new pass starts for an account whose data
    // is being removed; the workers lock is released before the writer's.
    remove_worker(*engine.workers, account_id);
    // The job captures engine.shared and the id by value, not the engine reference, because it may
    // run after this function has returned.
    start_blocking_job(*engine.runtime,
                       [shared = engine.shared, account_id] { delete_account_job(*shared, account_id); });
}

void delete_account_job(const EngineShared &shared, int64_t account_id) {
    {
        // The lock ends with this block, so the handlers of the three events below do not run
        // under it.
        const DbLock db = shared.db->lock();
        (void)delete_account_data(db, account_id);
    }
    shared.emit(event::AccountsChanged{});
    shared.emit(event::FoldersChanged{});
    shared.emit(event::MessagesChanged{});
}

// Gathers the store figures under one lock, then measures the file without it, and formats
// everything as text at the end.
std::vector<std::pair<std::string, std::string>> collect_statistics(Engine &engine) {
    StoreCounts counts;
    int64_t bodies = 0;
    int64_t sent = 0;
    std::string file;
    {
        // The counts and the file path are read under a single hold of the list connection's lock;
        // the file system is asked only after it is released.
        const DbLock db = engine.list_db->lock();
        counts = count_store(db);
        bodies = count_stored_bodies(db);
        sent = count_sent_outbox(db);
        file = store_file(db);
    }
    uintmax_t bytes = 0;
    std::filesystem::path folder;
    // With no file path, the size stays 0 and the folder text stays empty.
    if (!file.empty()) {
        const std::filesystem::path path(file);
        folder = path.parent_path();
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        // The error_code overload does not throw but returns the largest uintmax_t on failure, so
        // the size is taken over only when ec is clear.
        if (!ec) bytes = size;
    }
    // Divides by 1024 * 1024, so 5767168 bytes are shown as "5.5 MB".
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    // The pairs have a fixed order, and each label is translated at the time of the call.
    return {
        {tr("Акаунти", "Accounts"), std::to_string(counts.accounts)},
        {tr("Папки", "Folders"), std::to_string(counts.folders)},
        {tr("Писма в кеша", "Cached messages"), std::to_string(counts.messages)},
        {tr("С изтеглено съдържание", "With downloaded body"), std::to_string(bodies)},
        {tr("Непрочетени", "Unread"), std::to_string(counts.unread)},
        {tr("Контакти", "Contacts"), std::to_string(counts.contacts)},
        {tr("Изпратени през Corvid Mail", "Sent via Corvid Mail"), std::to_string(sent)},
        {tr("Чакащи операции към сървъра", "Pending server operations"), std::to_string(counts.pending_ops)},
        {tr("Размер на базата", "Database size"), fmt::format("{:.1f} MB", megabytes)},
        {tr("Папка с данни", "Data folder"), folder.string()},
    };
}

Result<void> update_contact(Engine &engine, const std::string &email, const std::string &name,
                            const std::string &phone, const std::string &company, const std::string &note) {
    const std::string_view address = trim_unicode(email);
    // A blank address returns before the lock is taken, with no write and no refresh.
    if (address.empty()) return blank_contact_address();
    Result<void> saved;
    {
        const DbLock db = engine.shared->db->lock();
        saved = save_contact(db, address, name, phone, company, note);
    }
    // Runs after the lock is released, and also when the save failed.
    refresh_contacts(engine);
    return saved;
}

Result<void> delete_contact(Engine &engine, const std::string &email) {
    Result<void> deleted;
    {
        const DbLock db = engine.shared->db->lock();
        // The address is trimmed as in update_contact, so both reach the same row, and it is bound
        // as a parameter instead of being pasted into the SQL. A DELETE that matches no row is not
        // an SQL error.
        deleted = exec_sql(db, "DELETE FROM contacts WHERE email=?", trim_unicode(email));
    }
    // The refresh does not depend on the outcome; a failure reaches the caller through the
    // returned result.
    refresh_contacts(engine);
    return deleted;
}

}  // namespace corvid
