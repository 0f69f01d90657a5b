// Archiving: grouping the chosen messages by account, finding or making each
// account's archive folder, and moving the group there.
#include "engine/archive.h"

#include <fmt/format.h>

#include <map>
#include <optional>

#include "base/text.h"
#include "engine/message_ops.h"
#include "imap/commands.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"

namespace corvid {

namespace {

// Whether the server lists a selectable "Archive" already. A refused CREATE
// is often only that: the folder exists (made by another client, or by the
// server itself) but the store does not know it as the archive yet, and the
// messages can go there all the same.
asio::awaitable<bool> server_lists_archive(const Account &account) {
    auto session = co_await imap_connect(account);
    if (!session) co_return false;
    auto exists = co_await imap_mailbox_exists(*session, kArchivePath);
    co_await imap_logout(*session);
    co_return exists && *exists;
}

}  // namespace

void archive_messages(Engine &engine, std::span<const int64_t> ids) {
    std::map<int64_t, std::vector<int64_t>> groups;
    {
        DbLock db = engine.shared->db->lock();
        for (int64_t id : ids) {
            if (const auto where = message_location(db, id)) groups[where->account_id].push_back(id);
        }
    }
    for (auto &[account_id, group] : groups) {
        std::optional<std::pair<int64_t, std::string>> archive;
        {
            DbLock db = engine.shared->db->lock();
            archive = find_folder_by_role(db, account_id, "archive");
        }
        if (archive) {
            move_messages(engine, group, archive->first);
        } else {
            engine.runtime->spawn(
                archive_task(engine.shared, engine.workers, *engine.runtime, account_id, std::move(group)));
        }
    }
}

asio::awaitable<void> archive_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                   Runtime &runtime, int64_t account_id, std::vector<int64_t> ids) {
    std::optional<Account> account;
    {
        DbLock db = shared->db->lock();
        account = load_account(db, account_id);
    }
    if (!account) co_return;
    if (account->kind == AccountKind::Imap) {
        auto created = co_await imap_create_folder(*account, kArchivePath);
        if (!created && co_await server_lists_archive(*account)) created = ok();
        if (!created) {
            shared->emit(event::Error{fmt::format(
                "{}: {}", tr("Папка „Архив“ не може да се създаде", "Cannot create Archive folder"), created.error())});
            co_return;
        }
    }
    Result<int64_t> made = fail(ErrorKind::store, "");
    {
        DbLock db = shared->db->lock();
        made = upsert_folder(db, account_id, kArchivePath, kArchivePath, "/", "archive", false);
    }
    // Without its folder row there is nowhere to move to: the user is told,
    // as when the server refuses the folder, and nothing moves.
    if (!made) {
        shared->emit(event::Error{fmt::format(
            "{}: {}", tr("Папка „Архив“ не може да се създаде", "Cannot create Archive folder"), made.error())});
        co_return;
    }
    move_messages(shared, workers, runtime, ids, *made);
}

}  // namespace corvid
