// One folder's sync: examine, validity, new headers, gap fill, junk,
// new mail, flag re-read and vanished messages.
#include "engine/folder_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include "engine/header_store.h"
#include "imap/commands.h"
#include "imap/header_fetch.h"
#include "imap/sync_commands.h"
#include "store/folders.h"
#include "store/junk.h"
#include "store/log.h"
#include "store/messages.h"
#include "store/ops.h"

namespace corvid {

namespace {

using UidSet = std::unordered_set<int64_t>;

// Uids of the folder whose queued delete or move has not reached the server
// yet: the server still lists them, but they must not come back. An
// operation queued under another UIDVALIDITY names other messages and is
// left out.
UidSet removed_locally(const DbLock &db, const Account &account, const std::string &path, int64_t validity) {
    UidSet uids;
    for (const PendingOp &op : list_ops(db, account.id)) {
        if (op.folder_path != path || (op.uidvalidity != 0 && op.uidvalidity != validity)) continue;
        if (op.kind == op_kind::kDelete || op.kind == op_kind::kMove) uids.insert(op.uid);
    }
    return uids;
}

void drop_removed(std::vector<FetchedHeader> &answers, const UidSet &removed) {
    if (removed.empty()) return;
    std::erase_if(answers, [&](const FetchedHeader &h) { return h.uid && removed.contains(*h.uid); });
}

uint32_t header_window(const EngineShared &shared) {
    const uint32_t initial = shared.settings ? shared.settings->get().initial_count : Settings{}.initial_count;
    return std::max(initial, kMinHeaderWindow);
}

// The commands that go out together for a folder already cached, in the
// order sent; their tags are in this order too.
enum Piped : size_t { kExamine, kFlags };

// The ranges of the flag re-read of what the folder had cached.
std::vector<std::pair<int64_t, int64_t>> flag_ranges(const std::vector<UidFlags> &cached) {
    std::vector<int64_t> uids;
    uids.reserve(cached.size());
    for (const UidFlags &entry : cached) uids.push_back(entry.uid);
    return flag_fetch_ranges(uids);
}

using FlagList = std::vector<std::pair<int64_t, MessageFlags>>;

// A flag re-read's answers ordered by uid, one for each: where the server
// answered for a uid more than once, its last answer holds, being the
// newest. A server answers in message order, which is uid order, so the
// usual answer is only looked over.
FlagList flags_by_uid(FlagList flags) {
    const auto by_uid = [](const auto &a, const auto &b) { return a.first < b.first; };
    if (!std::is_sorted(flags.begin(), flags.end(), by_uid)) std::stable_sort(flags.begin(), flags.end(), by_uid);
    size_t kept = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (kept > 0 && flags[kept - 1].first == flags[i].first)
            flags[kept - 1] = flags[i];
        else
            flags[kept++] = flags[i];
    }
    flags.resize(kept);
    return flags;
}

// The uids of flags_by_uid's answers within [first, last], ascending.
std::vector<uint32_t> uids_in(const FlagList &flags, int64_t first, int64_t last) {
    std::vector<uint32_t> uids;
    uids.reserve(flags.size());
    for (const auto &entry : flags)
        if (entry.first >= first && entry.first <= last) uids.push_back(static_cast<uint32_t>(entry.first));
    return uids;
}

// The answer of the pipelined EXAMINE. The other commands need the folder
// it opens, so a server runs none of them before it has answered: the
// untagged responses before its tagged answer are its own.
asio::awaitable<Result<ImapSelection>> piped_selection(ImapSession &session, const std::string &tag) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.read_answer(tag));
    co_return selection_of(ex);
}

// The run itself. `tags` holds the tags of the pipelined commands: the
// EXAMINE's, and the flag re-read's when it went out too (`before` is then
// what its line was made from); every other command goes out when its step
// comes.
asio::awaitable<Result<void>> sync_folder(std::shared_ptr<EngineShared> shared, ImapSession &session,
                                          const Account &account, const std::string &path, const std::string &role,
                                          int64_t folder_id, std::vector<UidFlags> before,
                                          std::vector<std::string> tags) {
    // 1. Open read-only.
    const bool flags_sent = tags.size() > kFlags;
    bool piped = flags_sent;
    CORVID_CO_TRY(const ImapSelection examined, co_await piped_selection(session, tags[kExamine]));
    // A refused EXAMINE leaves no folder selected (or, on a server that
    // keeps the last one, the wrong one): the caller drops whatever the
    // pipelined commands got, unread.
    if (!examined.answer.ok) co_return fail(ErrorKind::protocol, examined.answer.text);
    const int64_t validity = examined.uidvalidity.value_or(0);
    const uint32_t exists = examined.exists;

    // 2 to 4. Validity, an empty folder, and what is cached now.
    UidSet removed;
    {
        DbLock db = shared->db->lock();
        const auto info = load_folder_info(db, folder_id);
        if (info && info->uidvalidity != validity) {
            // The server renumbered the folder: the cached uids now name other
            // messages. If they cannot be dropped they must not be taken for
            // the new numbering's, so the run stops here.
            if (info->uidvalidity != 0) {
                CORVID_CO_TRY_VOID(clear_folder_cache(db, folder_id));
                // The pipelined commands asked in the old numbering.
                piped = false;
            }
            CORVID_CO_TRY_VOID(set_folder_uidvalidity(db, folder_id, validity));
        } else if (!info && validity != 0) {
            (void)set_folder_uidvalidity(db, folder_id, validity);
        }
        if (exists == 0) {
            CORVID_CO_TRY_VOID(clear_folder_cache(db, folder_id));
            co_return ok();
        }
        if (!piped) before = list_uid_flags(db, folder_id);
        removed = removed_locally(db, account, path, validity);
    }
    if (!piped && flags_sent) co_await session.drop_pipelined();

    // With the EXAMINE answered, what the run needs beyond the flags follows
    // from it. No new-header FETCH when the next uid shows that no message
    // lies above the last cached one: its answer would only repeat the
    // highest message, which is skipped. No UID SEARCH when neither that nor
    // the message count shows a change: the flag re-read's answer then
    // names every uid of the folder, if its count is the server's (checked
    // below; the SEARCH goes out after all when it is not).
    const int64_t cached_last = before.empty() ? 0 : before.back().uid;
    bool want_headers = true;
    bool want_search = true;
    ImapExchange headers_ex;
    ImapExchange search_ex;
    ImapExchange flags_ex;
    // Many new messages above the cached ones (a folder not synced for long,
    // a large copy into it) are not asked for in one answer, which would hold
    // every new header at once: the UID SEARCH names them and they are
    // fetched in batches after the pipelined answers.
    bool batched = false;
    // The flag re-read's outcome, when it went out with the EXAMINE.
    std::optional<Result<std::vector<std::pair<int64_t, MessageFlags>>>> piped_flags;
    if (piped) {
        want_headers = !examined.uidnext || *examined.uidnext > cached_last + 1;
        want_search = want_headers || exists != before.size();
        batched = want_headers && examined.uidnext && *examined.uidnext - cached_last - 1 > kLaterRunBatch;
        if (batched) want_headers = false;
        std::vector<ImapCommand> more;
        if (want_headers) more.emplace_back(headers_from_command(cached_last + 1, true));
        if (want_search) more.emplace_back("UID SEARCH ALL");
        CORVID_CO_TRY(std::vector<std::string> more_tags, co_await session.send_pipelined(more));
        // Read together, each response handed to the command that asked
        // for what it carries; then taken up step by step as the
        // sequential commands' answers are.
        std::vector<std::string> rest{tags[kFlags]};
        rest.insert(rest.end(), more_tags.begin(), more_tags.end());
        // The flag re-read's lines, one per cached message, are read as
        // they come rather than held until the last has arrived.
        FlagAnswers flag_answers(before.size());
        std::function<bool(std::string_view)> take = [&flag_answers](std::string_view r) {
            return flag_answers.take(r);
        };
        CORVID_CO_TRY(ImapBatch batch, co_await session.read_answers(rest, std::move(take)));
        flags_ex.tagged = std::move(batch.tagged[0]);
        size_t next = 1;
        if (want_headers) headers_ex.tagged = std::move(batch.tagged[next++]);
        if (want_search) search_ex.tagged = std::move(batch.tagged[next++]);
        sort_sync_answers(std::move(batch.untagged), headers_ex, search_ex, flags_ex);
        piped_flags = flag_answers.finish(flags_ex);
        if (*piped_flags) **piped_flags = flags_by_uid(std::move(**piped_flags));
    }

    const int64_t last_uid = before.empty() ? 0 : before.back().uid;
    const bool first_run = before.empty();

    // 5. The header window.
    const uint32_t window = header_window(*shared);

    // 6. New headers: the newest window messages by sequence number on a
    // first run, else everything above the last cached uid.
    // 7. Store them. A first run fetches and stores them a batch at a time,
    // newest first, each batch released before the one after the next is
    // asked for: the next batch's FETCH goes out before a batch is stored,
    // so that the server sends it while the store writes (it waits in the
    // connection, not in memory). A message the batches miss (the folder
    // changed meanwhile) is one the gap fill below finds; so is every older
    // one when the run breaks off, the next run then fetching them in the
    // gap fill's small chunks.
    StoredHeaders stored;
    std::vector<int64_t> junk;
    if (first_run) {
        const int64_t start = exists >= window ? exists - window + 1 : 1;
        std::vector<std::pair<int64_t, int64_t>> batches;  // (first, last), newest first
        for (int64_t last = exists; last >= start; last -= kFirstRunBatch)
            batches.emplace_back(std::max<int64_t>(start, last - kFirstRunBatch + 1), last);
        // What the stored batches call for is done even when a later one
        // fails; a FETCH sent ahead is read and dropped first, so that the
        // session can go on with the next folder.
        bool ahead = false;
        const auto failed = [&](Error e) -> asio::awaitable<Error> {
            if (ahead) co_await session.drop_pipelined();
            if (!junk.empty()) (void)move_to_junk(*shared->db, junk);
            co_return e;
        };
        const auto send_fetch = [&](size_t i) -> asio::awaitable<Result<std::string>> {
            const ImapCommand fetch(headers_between_command(batches[i].first, batches[i].second));
            CORVID_CO_TRY(std::vector<std::string> tags, co_await session.send_pipelined(std::span(&fetch, 1)));
            co_return std::move(tags.front());
        };
        std::string tag;
        if (!batches.empty()) {
            auto sent = co_await send_fetch(0);
            if (!sent) co_return co_await failed(std::move(sent).take_error());
            tag = std::move(*sent);
            ahead = true;
        }
        for (size_t i = 0; i < batches.size(); ++i) {
            auto answer = co_await session.read_answer(tag);
            ahead = false;
            if (!answer) co_return co_await failed(std::move(answer).take_error());
            auto batch = headers_of(*answer);
            *answer = ImapExchange();  // its responses go before the batch is stored
            if (!batch) co_return co_await failed(std::move(batch).take_error());
            if (i + 1 < batches.size()) {
                auto sent = co_await send_fetch(i + 1);
                if (!sent) co_return co_await failed(std::move(sent).take_error());
                tag = std::move(*sent);
                ahead = true;
            }
            drop_removed(*batch, removed);
            auto part = store_fetched_headers(*shared, account, folder_id, role, *batch, 0, true);
            if (!part) co_return co_await failed(std::move(part).take_error());
            stored.added += part->added;
            junk.insert(junk.end(), part->junk_ids.begin(), part->junk_ids.end());
        }
    } else if (auto named = batched ? uids_found(search_ex) : Result<std::vector<uint32_t>>(std::vector<uint32_t>());
               batched && named) {
        // Oldest first, each batch stored and released before the next is
        // asked for; when one fails, what the earlier ones stored stays and
        // is announced, and the next run goes on above it.
        std::vector<uint32_t> fresh;
        for (uint32_t uid : *named)
            if (uid > last_uid && !removed.contains(uid)) fresh.push_back(uid);
        std::sort(fresh.begin(), fresh.end());
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        const auto failed = [&](Error e) {
            if (!junk.empty()) (void)move_to_junk(*shared->db, junk);
            announce_new_mail(*shared, account, stored.new_mail);
            return e;
        };
        for (size_t at = 0; at < fresh.size(); at += kLaterRunBatch) {
            const size_t end = std::min(fresh.size(), at + kLaterRunBatch);
            const std::span<const uint32_t> chunk(fresh.data() + at, end - at);
            auto batch = co_await imap_fetch_headers(session, chunk);
            if (!batch) co_return failed(std::move(batch).take_error());
            drop_removed(*batch, removed);
            auto part = store_fetched_headers(*shared, account, folder_id, role, *batch, last_uid, false);
            if (!part) co_return failed(std::move(part).take_error());
            stored.added += part->added;
            stored.new_mail.insert(stored.new_mail.end(), part->new_mail.begin(), part->new_mail.end());
            junk.insert(junk.end(), part->junk_ids.begin(), part->junk_ids.end());
        }
    } else {
        std::vector<FetchedHeader> answers;
        if (batched) {
            // The SEARCH was refused: ask for everything above, as before.
            CORVID_CO_TRY(answers, co_await imap_fetch_headers_from(session, last_uid + 1, true));
        } else if (piped) {
            if (want_headers) {
                CORVID_CO_TRY(answers, headers_of(headers_ex));
            }
        } else {
            CORVID_CO_TRY(answers, co_await imap_fetch_headers_from(session, last_uid + 1, true));
        }
        drop_removed(answers, removed);
        CORVID_CO_TRY(stored, store_fetched_headers(*shared, account, folder_id, role, answers, last_uid, false));
        junk = std::move(stored.junk_ids);
    }

    // Sends what the stored headers call for: junk moves and the new-mail
    // announcement. Also done when a gap fill fails, so that mail already
    // stored never stays in the Inbox from a blocked sender or goes
    // unannounced for good.
    const auto settle = [&] {
        if (!junk.empty()) (void)move_to_junk(*shared->db, junk);
        announce_new_mail(*shared, account, stored.new_mail);
    };

    // 8 to 11. Gap fill: server messages at or above the window's lower edge
    // (or the oldest cached one) that the cache lacks. A failed search only
    // skips it.
    // Two statements, not one conditional expression: g++ 12 destroys the
    // temporaries of a co_await inside ?: twice.
    Result<std::vector<uint32_t>> searched = std::vector<uint32_t>();
    std::vector<uint32_t> flagged_uids;
    if (piped && !want_search && *piped_flags) flagged_uids = uids_in(**piped_flags, before.front().uid, last_uid);
    if (piped && want_search) {
        searched = uids_found(search_ex);
    } else if (piped && *piped_flags && flagged_uids.size() == exists) {
        searched = std::move(flagged_uids);
    } else {
        searched = co_await imap_uid_search(session, "ALL");
    }
    if (searched) {
        std::vector<int64_t> server(searched->begin(), searched->end());
        if (!std::is_sorted(server.begin(), server.end())) std::sort(server.begin(), server.end());
        server.erase(std::unique(server.begin(), server.end()), server.end());
        // The cached uids, ascending and distinct (one row per folder and
        // uid), as list_uid_flags gives them.
        std::vector<int64_t> after;
        {
            DbLock db = shared->db->lock();
            // When step 7 stored nothing, the cache holds what it held
            // before; a local delete or move since then is among `removed`.
            after.reserve(before.size());
            if (stored.added == 0) {
                for (const UidFlags &entry : before) after.push_back(entry.uid);
            } else {
                for (const UidFlags &entry : list_uid_flags(db, folder_id)) after.push_back(entry.uid);
            }
            removed = removed_locally(db, account, path, validity);
        }
        const int64_t cut = server.size() > window ? server[server.size() - window] : 0;
        int64_t floor = cut;
        if (!after.empty()) floor = std::min(cut, after.front());
        // Both lists ascending: one walk over each.
        std::vector<int64_t> missing;
        auto cached = after.begin();
        for (int64_t uid : server) {
            if (uid < floor) continue;
            while (cached != after.end() && *cached < uid) ++cached;
            if ((cached == after.end() || *cached != uid) && !removed.contains(uid)) missing.push_back(uid);
        }

        if (!missing.empty()) {
            write_log(fmt::format("{} / {}: на сървъра {}, в кеша {}, дотегляне {}", account.email, path,
                                  server.size(), after.size(), missing.size()));
            for (size_t at = 0; at < missing.size(); at += kGapFillChunk) {
                const size_t end = std::min(missing.size(), at + kGapFillChunk);
                const std::vector<uint32_t> chunk(missing.begin() + static_cast<std::ptrdiff_t>(at),
                                                  missing.begin() + static_cast<std::ptrdiff_t>(end));
                auto filled = co_await imap_fetch_headers(session, chunk);
                if (!filled) {
                    settle();
                    co_return std::move(filled).take_error();
                }
                drop_removed(*filled, removed);
                auto gap = store_fetched_headers(*shared, account, folder_id, role, *filled, 0, true);
                if (!gap) {
                    settle();
                    co_return std::move(gap).take_error();
                }
                junk.insert(junk.end(), gap->junk_ids.begin(), gap->junk_ids.end());
            }
            shared->emit(event::MessagesChanged{});
        }
    }

    // 12 and 13.
    settle();

    // 14. Flags and vanished messages of what was cached before this run.
    if (before.empty()) co_return ok();
    std::vector<std::pair<int64_t, MessageFlags>> flags;
    if (piped) {
        CORVID_CO_TRY(flags, std::move(*piped_flags));
    } else {
        CORVID_CO_TRY(flags, co_await imap_fetch_flags(session, flag_ranges(before)));
    }
    // An empty answer never empties the cache.
    if (flags.empty()) co_return ok();
    if (!piped) flags = flags_by_uid(std::move(flags));

    DbLock db = shared->db->lock();
    // Any queued operation keeps its message as the user left it.
    UidSet pending;
    for (const PendingOp &op : list_ops(db, account.id))
        if (op.folder_path == path) pending.insert(op.uid);
    // Both lists ascending by uid: one walk over each finds what changed,
    // and only a change opens a transaction.
    std::vector<const UidFlags *> vanished;
    std::vector<std::pair<const UidFlags *, MessageFlags>> changed;
    auto on_server = flags.cbegin();
    for (const UidFlags &entry : before) {
        if (pending.contains(entry.uid)) continue;
        while (on_server != flags.cend() && on_server->first < entry.uid) ++on_server;
        if (on_server == flags.cend() || on_server->first != entry.uid) {
            vanished.push_back(&entry);
            continue;
        }
        const MessageFlags &f = on_server->second;
        if (f.seen != entry.seen || f.flagged != entry.flagged || f.answered != entry.answered)
            changed.emplace_back(&entry, f);
    }
    if (vanished.empty() && changed.empty()) co_return ok();
    (void)db->exec("BEGIN");
    for (const UidFlags *entry : vanished) delete_message(db, entry->id);
    for (const auto &[entry, f] : changed) set_message_flags(db, entry->id, f.seen, f.flagged, f.answered);
    if (!db->exec("COMMIT")) (void)db->exec("ROLLBACK");
    co_return ok();
}

}  // namespace

asio::awaitable<Result<void>> sync_imap_folder(std::shared_ptr<EngineShared> shared, ImapSession &session,
                                               const Account &account, std::string path, std::string role,
                                               int64_t folder_id) {
    CORVID_CO_TRY(const ImapCommand examine, select_command(path, true));
    // A folder already cached knows its flag re-read before the EXAMINE is
    // answered: the two go out together, and the other commands follow the
    // EXAMINE's answer without waiting for the flags (sync_folder), so a
    // run that finds nothing new costs one round trip instead of four.
    // Should the answer show the cache unusable (renumbered or emptied),
    // the flags are dropped and the run goes on as for any other folder.
    // The cache is read while the server opens the folder. A cache wider
    // than one range of the re-read has it asked for range by range after
    // the other steps instead, so that no answer grows with the folder.
    CORVID_CO_TRY(std::vector<std::string> tags, co_await session.send_pipelined(std::span(&examine, 1)));
    std::vector<UidFlags> before;
    {
        DbLock db = shared->db->lock();
        before = list_uid_flags(db, folder_id);
    }
    const auto ranges = flag_ranges(before);
    if (ranges.size() == 1) {
        const ImapCommand flags(flags_command(ranges.front().first, ranges.front().second));
        auto sent = co_await session.send_pipelined(std::span(&flags, 1));
        if (!sent) {
            co_await session.drop_pipelined();
            co_return std::move(sent).take_error();
        }
        tags.push_back(sent->front());
    }
    auto synced =
        co_await sync_folder(shared, session, account, path, role, folder_id, std::move(before), std::move(tags));
    // Answers a failed run left unread must not be taken for the next
    // commands'.
    co_await session.drop_pipelined();
    co_return synced;
}

}  // namespace corvid
