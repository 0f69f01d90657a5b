// The account sync pass: connect, capabilities, queued operations, folder
// list, folder sync in role order, body prefetch, LOGOUT.
#include "engine/account_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "base/text.h"
#include "base/utf8.h"
#include "engine/folder_sync.h"
#include "engine/replay.h"
#include "imap/commands.h"
#include "imap/mailbox_names.h"
#include "imap/sync_commands.h"
#include "mime/header_summary.h"
#include "store/folders.h"
#include "store/log.h"
#include "store/messages.h"

namespace corvid {

namespace {

// Messages larger than this are never prefetched; they are fetched when opened.
constexpr int64_t kPrefetchMaxSize = 4'194'304;
// Uids per prefetch FETCH.
constexpr size_t kPrefetchChunk = 25;

// One folder the pass syncs.
struct SyncEntry {
    std::string path;
    int64_t folder_id = 0;
    std::string role;
};

// Inbox, Sent and Drafts go first, in that order; the rest keep the LIST order.
int sync_rank(std::string_view role) {
    if (role == folder_role::kInbox) return 0;
    if (role == folder_role::kSent) return 1;
    if (role == folder_role::kDrafts) return 2;
    return 3;
}

// How many bodies a folder of this role may prefetch in one pass; none for
// Junk and Trash.
int64_t prefetch_limit(std::string_view role) {
    if (role == folder_role::kInbox) return 300;
    if (role == folder_role::kSent) return 100;
    if (role == folder_role::kJunk || role == folder_role::kTrash) return 0;
    return 40;
}

// The shown name of a listed mailbox: its last level, decoded.
std::string shown_name(std::string_view path, std::string_view delimiter) {
    std::string_view last = path;
    if (!delimiter.empty())
        if (const size_t cut = path.rfind(delimiter); cut != std::string_view::npos)
            last = path.substr(cut + delimiter.size());
    return decode_mailbox_name(last);
}

// A failure after which the session cannot carry another command.
bool session_broken(ImapSession &session, const Error &error) {
    return !session.stream().is_open() || error.kind == ErrorKind::closed ||
           error.kind == ErrorKind::io || error.kind == ErrorKind::timeout;
}

std::string no_inbox_text() {
    return tr("Сървърът не изброи папка INBOX; папките не са променени",
              "The server's folder list has no INBOX; the folders were left as they were");
}

// Step 5, under the store lock: stores the folder list and gives the
// folders to sync, in LIST order. Nothing is removed when a folder cannot be
// stored, and a stale folder stays while its local-only copies cannot be
// moved out of it.
Result<std::vector<SyncEntry>> store_listed(const DbLock &db, const Account &account,
                                            const std::vector<ListedMailbox> &listed) {
    std::vector<SyncEntry> entries;
    std::vector<int64_t> kept;
    for (const ListedMailbox &m : listed) {
        const std::string delim = m.delimiter.empty() ? std::string("/") : m.delimiter;
        const bool noselect =
            std::any_of(m.attributes.begin(), m.attributes.end(), [](const std::string &a) { return iequals_ascii(a, "\\Noselect"); });
        const std::string role(detect_folder_role(m.attributes, m.name, m.delimiter));
        CORVID_TRY(const int64_t id, upsert_folder(db, account.id, m.name, shown_name(m.name, m.delimiter), delim, role,
                                                   noselect));
        set_folder_role(db, id, role);
        kept.push_back(id);
        if (!noselect && role != folder_role::kAll && role != folder_role::kFlagged)
            entries.push_back({m.name, id, role});
    }
    if (auto moved = move_local_copies_of_stale_folders(db, account.id, kept); !moved) {
        // The stale folders stay until their local copies can be moved.
        write_log(fmt::format("sync {}: {}", account.email, moved.error()));
    } else if (auto removed = remove_stale_folders(db, account.id, kept); !removed) {
        write_log(fmt::format("sync {}: {}", account.email, removed.error()));
    }
    return entries;
}

// Step 5 in one transaction: every pass stores every listed folder again,
// and two commits per folder made a pass with nothing new write twenty
// times for ten folders. What was written before a failure is committed,
// as it was write by write; a commit that fails fails the step, since the
// ids it gives were then never stored.
Result<std::vector<SyncEntry>> store_folder_list(EngineShared &shared, const Account &account,
                                                 const std::vector<ListedMailbox> &listed) {
    DbLock db = shared.db->lock();
    const bool begun = db->exec("BEGIN").ok();
    auto entries = store_listed(db, account, listed);
    if (begun) {
        if (auto committed = db->exec("COMMIT"); !committed) {
            (void)db->exec("ROLLBACK");
            return std::move(committed).take_error();
        }
    }
    return entries;
}

// Step 8: bodies of recent messages, within each role's limit. A failed
// EXAMINE or FETCH ends the prefetch of the whole pass, not the pass.
asio::awaitable<void> prefetch_bodies(EngineShared &shared, ImapSession &session,
                                      const std::vector<SyncEntry> &entries) {
    for (const SyncEntry &entry : entries) {
        const int64_t limit = prefetch_limit(entry.role);
        if (limit == 0) continue;
        std::vector<std::pair<int64_t, int64_t>> wanted;
        {
            DbLock db = shared.db->lock();
            wanted = list_bodies_to_fetch(db, entry.folder_id, kPrefetchMaxSize, limit);
        }
        // Local-only copies have no server uid to ask for.
        std::erase_if(wanted, [](const auto &p) { return p.second <= 0; });
        if (wanted.empty()) continue;

        auto examined = co_await imap_select(session, entry.path, true);
        if (!examined || !examined->answer.ok) {
            write_log(fmt::format("prefetch {}: {}", entry.path, examined ? examined->answer.text : examined.error()));
            co_return;
        }
        for (size_t at = 0; at < wanted.size(); at += kPrefetchChunk) {
            const size_t end = std::min(wanted.size(), at + kPrefetchChunk);
            std::vector<int64_t> uids;
            for (size_t i = at; i < end; ++i) uids.push_back(wanted[i].second);
            auto bodies = co_await imap_fetch_bodies(session, uids);
            if (!bodies) {
                write_log(fmt::format("prefetch {}: {}", entry.path, bodies.error()));
                co_return;
            }
            // Read off the store lock; the chunk is then written in one transaction.
            struct Ready {
                int64_t id;
                const std::string *data;
                HeaderSummary summary;
            };
            std::vector<Ready> ready;
            const auto first = wanted.begin() + static_cast<std::ptrdiff_t>(at);
            const auto last = wanted.begin() + static_cast<std::ptrdiff_t>(end);
            for (const auto &[uid, data] : *bodies) {
                const auto it = std::find_if(first, last, [uid = uid](const auto &p) { return p.second == uid; });
                if (it != last) ready.push_back({it->first, &data, summarize_message(data)});
            }
            DbLock db = shared.db->lock();
            (void)db->exec("BEGIN");
            for (const Ready &r : ready) save_body(db, r.id, *r.data, r.summary);
            if (!db->exec("COMMIT")) (void)db->exec("ROLLBACK");
        }
        shared.emit(event::MessagesChanged{});
    }
}

// The connect of a pass whose account comes with its password still
// sealed: the password is unsealed on the blocking pool while the server
// greets (the first unsealing of a process, which sets up the cipher
// library, costs about as much as the whole rest of a pass's own work
// before the login), and the login follows with it. `account` gets the
// password, for a reconnect.
asio::awaitable<Result<ImapSession>> connect_unsealing(Account &account, Runtime &runtime,
                                                       std::optional<std::string> sealed) {
    using namespace asio::experimental::awaitable_operators;
    auto unseal = [sealed = std::move(sealed)] { return unseal_account_password(sealed); };
    auto opening = imap_open(account);
    auto unsealing = runtime.run_blocking(unseal);
    auto both = co_await (std::move(opening) && std::move(unsealing));
    account.password = std::move(std::get<1>(both));
    Result<ImapSession> &opened = std::get<0>(both);
    if (!opened) co_return std::move(opened).take_error();
    CORVID_CO_TRY_VOID(co_await imap_login(*opened, account));
    co_return std::move(opened);
}

// Steps 2 to 10 on the session of step 1.
asio::awaitable<Result<void>> run_pass(std::shared_ptr<EngineShared> shared, Account account, ImapSession session) {
    // 2.
    CORVID_CO_TRY(ImapCapabilities caps, co_await imap_capability(session));

    // 3. Queued operations reach the server before the folders are read.
    // Under the account's replay lock, so that the companion never replays
    // the same queue at the same time; while it cannot be had, the queue
    // waits for the next pass and the folders are synced all the same.
    {
        auto replay_lock = co_await take_replay_lock(*shared, account.id);
        if (replay_lock)
            CORVID_CO_TRY_VOID(co_await replay_ops(shared, session, account, has_move(caps), has_uidplus(caps)));
        else
            write_log(fmt::format("replay {}: {}", account.email, replay_lock.error()));
    }

    // 4. The folder list. One without INBOX is not believed: storing it
    // would drop every cached folder.
    CORVID_CO_TRY(std::vector<ListedMailbox> listed, co_await imap_list_all(session));
    const bool has_inbox = std::any_of(listed.begin(), listed.end(),
                                       [](const ListedMailbox &m) { return iequals_ascii(m.name, "INBOX"); });
    if (!has_inbox) co_return fail(ErrorKind::protocol, no_inbox_text());

    // 5 and 6.
    CORVID_CO_TRY(std::vector<SyncEntry> entries, store_folder_list(*shared, account, listed));
    shared->emit(event::FoldersChanged{});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SyncEntry &a, const SyncEntry &b) { return sync_rank(a.role) < sync_rank(b.role); });

    // 7. Every folder on the one session, reconnecting once a failure has
    // broken it.
    std::optional<Error> first_error;
    std::optional<Error> inbox_error;
    for (const SyncEntry &entry : entries) {
        auto synced = co_await sync_imap_folder(shared, session, account, entry.path, entry.role, entry.folder_id);
        if (!synced) {
            Error error = std::move(synced).take_error();
            if (error.kind == ErrorKind::cancelled) co_return error;
            write_log(fmt::format("{} {}: {}", account.email, entry.path, error.text));
            if (session_broken(session, error)) {
                CORVID_CO_TRY(ImapSession fresh, co_await imap_connect(account));
                session = std::move(fresh);
            }
            Error named{error.kind, fmt::format("{}: {}", entry.path, error.text)};
            if (entry.role == folder_role::kInbox && !inbox_error) inbox_error = named;
            if (!first_error) first_error = std::move(named);
        }
        shared->emit(event::MessagesChanged{});
    }

    // 8 and 9.
    co_await prefetch_bodies(*shared, session, entries);
    co_await imap_logout(session);

    // 10. A pass whose Inbox failed is a failed pass whatever the others did;
    // otherwise it fails only when its one folder failed.
    if (inbox_error) co_return *inbox_error;
    if (first_error && entries.size() == 1) co_return *first_error;
    co_return ok();
}

}  // namespace

asio::awaitable<Result<void>> sync_imap_account(std::shared_ptr<EngineShared> shared, Account account) {
    // 1.
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(account));
    co_return co_await run_pass(std::move(shared), std::move(account), std::move(session));
}

asio::awaitable<Result<void>> sync_imap_account_sealed(std::shared_ptr<EngineShared> shared, Account account,
                                                       Runtime &runtime, std::optional<std::string> sealed_password) {
    // 1.
    CORVID_CO_TRY(ImapSession session, co_await connect_unsealing(account, runtime, std::move(sealed_password)));
    co_return co_await run_pass(std::move(shared), std::move(account), std::move(session));
}

}  // namespace corvid
