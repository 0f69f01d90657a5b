// Loading older messages: one short-lived connection per request, the store
// lock taken only between the server's answers.
#include "engine/load_older.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "engine/header_store.h"
#include "imap/commands.h"
#include "imap/header_fetch.h"
#include "imap/session.h"
#include "store/folders.h"

namespace corvid {

namespace {

// The lowest uid among the folder's copies of server mail; 0 when it holds
// none or the statement fails.
constexpr const char *kLowestServerUidSql = "SELECT COALESCE(MIN(uid),0) FROM messages WHERE folder_id=? AND uid>0";

}  // namespace

asio::awaitable<Result<int64_t>> load_older_headers(std::shared_ptr<EngineShared> shared, Account account,
                                                    int64_t folder_id, std::string path) {
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(account));
    CORVID_CO_TRY(ImapSelection examined, co_await imap_select(session, path, true));
    if (!examined.answer.ok) co_return fail(ErrorKind::protocol, examined.answer.text);

    int64_t lowest = 0;
    {
        const DbLock db = shared->db->lock();
        lowest = query_int(db, kLowestServerUidSql, folder_id).value_or(0);
    }
    // Nothing can lie below uid 1; the session is dropped without LOGOUT.
    if (lowest < 2) co_return int64_t{0};

    CORVID_CO_TRY(std::vector<uint32_t> found, co_await imap_uid_search(session, fmt::format("UID 1:{}", lowest - 1)));
    // Only what lies below the oldest stored message, newest first.
    std::erase_if(found, [lowest](uint32_t uid) { return static_cast<int64_t>(uid) >= lowest; });
    std::sort(found.begin(), found.end(), std::greater<>());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.size() > kOlderMessagesPerRequest) found.resize(kOlderMessagesPerRequest);
    if (found.empty()) co_return int64_t{0};

    CORVID_CO_TRY(std::vector<FetchedHeader> answers, co_await imap_fetch_headers(session, found));
    // Only the answers to this request with their header: a server may add
    // FETCH answers of its own (flag news about other messages), which must
    // not become rows without headers.
    const std::unordered_set<uint32_t> asked(found.begin(), found.end());
    std::erase_if(answers, [&](const FetchedHeader &a) { return !a.uid || !asked.contains(*a.uid) || !a.header; });

    // An empty role: loaded mail gets none of the rules of arriving mail.
    // Its attachment mark is the one the folder sync gives (from the
    // header block's multipart/mixed or multipart/report), not the header
    // summary's own: from a header block alone that one finds no
    // attachment at all, so a loaded message would lose the mark the same
    // message has when a sync pass stores it.
    CORVID_CO_TRY(StoredHeaders stored, store_fetched_headers(*shared, account, folder_id, "", answers, 0, true));
    co_await imap_logout(session);
    co_return stored.added;
}

asio::awaitable<void> load_older_task(std::shared_ptr<EngineShared> shared, int64_t folder_id) {
    std::optional<FolderInfo> folder;
    {
        const DbLock db = shared->db->lock();
        folder = load_folder_info(db, folder_id);
    }
    if (!folder) co_return;
    std::optional<Account> account;
    {
        const DbLock db = shared->db->lock();
        account = load_account(db, folder->account_id);
    }
    if (!account || account->kind != AccountKind::Imap) co_return;

    auto added = co_await load_older_headers(shared, std::move(*account), folder_id, std::move(folder->path));
    if (!added) {
        // A folder deleted while its headers were on the wire ends quietly,
        // as one found missing at the start does.
        if (added.kind() != ErrorKind::not_found) shared->emit(event::Error{added.error()});
        co_return;
    }
    shared->emit(event::Info{
        fmt::format("{} {}", tr("Заредени по-стари писма:", "Older messages loaded:"), *added)});
    shared->emit(event::MessagesChanged{});
    shared->emit(event::FoldersChanged{});
}

void load_older_messages(Engine &engine, int64_t folder_id) {
    engine.runtime->spawn(load_older_task(engine.shared, folder_id));
}

}  // namespace corvid
