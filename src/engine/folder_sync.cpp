// One folder's sync: examine, validity, new headers, gap fill, junk,
// new mail, flag re-read and vanished messages.
#include "engine/folder_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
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

// Rows of a part of the cache read at a time (list_uid_flags_between).
constexpr int64_t kCachePart = 2048;

// The cached messages of a folder with server uids above `after` and at
// most `up_to`, walked in uid order a part at a time: each part is read
// under the store lock when the one before is used up, so that a walk over
// a large folder never holds its whole cache, nor the lock between parts.
class CacheCursor {
public:
    CacheCursor(Db &db, int64_t folder_id, int64_t after, int64_t up_to)
        : db_(db), folder_id_(folder_id), after_(after), up_to_(up_to) {}

    // The row at the cursor; none past the last.
    const UidFlags *row() {
        if (at_ == part_.size() && !ended_) read_part();
        return at_ < part_.size() ? &part_[at_] : nullptr;
    }
    void next() { ++at_; }

private:
    void read_part() {
        if (!part_.empty()) after_ = part_.back().uid;
        {
            DbLock db = db_.lock();
            part_ = list_uid_flags_between(db, folder_id_, after_, up_to_, kCachePart);
        }
        at_ = 0;
        // A part read short is the last, as is one that fails (read as
        // empty): a walk then sees fewer cached rows, never more.
        ended_ = static_cast<int64_t>(part_.size()) < kCachePart;
    }

    Db &db_;
    int64_t folder_id_;
    int64_t after_;
    int64_t up_to_;
    std::vector<UidFlags> part_;
    size_t at_ = 0;
    bool ended_ = false;
};

bool flags_differ(const UidFlags &row, const MessageFlags &f) {
    return f.seen != row.seen || f.flagged != row.flagged || f.answered != row.answered;
}

// The flag re-read of the messages cached when the run began, compared with
// the cache as its answers arrive: the cached rows inside the re-read's
// ranges are walked in uid order beside the answers, which a server gives
// in message order, that is uid order, so that neither the answer nor the
// cache is ever held whole. What it finds is what a comparison of the
// whole answer with the whole cache finds: where the server answered for a
// uid more than once, its last answer holds, being the newest; a cached
// message the answer leaves out is gone from the server; an answer for a
// message not cached changes nothing. An answer that comes below one
// before it (a server may answer in any order) is kept aside and matched
// with its row at the end.
class FlagMerge {
public:
    FlagMerge(Db &db, int64_t folder_id, const CachedUids &cached)
        : db_(db), folder_id_(folder_id), cached_(cached), rows_(db, folder_id, cached.first - 1, cached.last) {}

    // One answer, in the order received.
    void add(int64_t uid, const MessageFlags &f) {
        ++answers_;
        if (answered_ && uid <= last_) {
            if (uid == last_) {
                // The same message again, as the answer before: the later holds.
                if (matched_) decide(*rows_.row(), f);
            } else {
                late_.emplace_back(uid, f);
            }
            return;
        }
        answered_ = true;
        last_ = uid;
        const bool within = uid >= cached_.first && uid <= cached_.last;
        if (within) ++distinct_;
        // The rows below it were left out of the answer.
        const UidFlags *row = next_row();
        for (; row && row->uid < uid; row = next_row()) {
            if (!matched_) vanished_.push_back(*row);
            rows_.next();
            matched_ = false;
        }
        if (row && row->uid == uid) {
            matched_ = true;
            decide(*row, f);
        } else if (within) {
            uncached_.push_back(static_cast<uint32_t>(uid));
        }
    }

    // After the last answer: every cached row not answered is gone from the
    // server, and the answers that came out of order are matched with their
    // rows, each holding over every answer for its uid before it.
    void finish() {
        for (const UidFlags *row = next_row(); row; row = next_row()) {
            if (!matched_) vanished_.push_back(*row);
            rows_.next();
            matched_ = false;
        }
        if (late_.empty()) return;
        std::map<int64_t, UidFlags> gone;
        for (const UidFlags &row : vanished_) gone.emplace(row.uid, row);
        std::map<int64_t, std::pair<UidFlags, MessageFlags>> differ;
        for (const auto &entry : changed_) differ.emplace(entry.first.uid, entry);
        for (const auto &[uid, f] : late_) {
            if (!in_ranges(uid)) continue;
            std::optional<UidFlags> row;
            if (const auto it = gone.find(uid); it != gone.end()) {
                row = it->second;
                gone.erase(it);
            } else if (const auto changed = differ.find(uid); changed != differ.end()) {
                row = changed->second.first;
            } else {
                // Answered before with the flags it has, or not cached.
                DbLock db = db_.lock();
                row = load_uid_flags(db, folder_id_, uid);
            }
            if (!row) continue;
            differ.erase(uid);
            if (flags_differ(*row, f)) differ.emplace(uid, std::pair{*row, f});
        }
        vanished_.clear();
        for (const auto &[uid, row] : gone) vanished_.push_back(row);
        changed_.clear();
        for (const auto &[uid, entry] : differ) changed_.push_back(entry);
    }

    // Answers read, for any uid.
    size_t answers() const { return answers_; }
    // True when every answer came in uid order (a uid repeated right after
    // itself counts as in order).
    bool in_order() const { return late_.empty(); }
    // The distinct uids answered between the lowest and the highest cached
    // uid, and those of them that no cached row has, ascending; both only
    // when in_order().
    int64_t distinct() const { return distinct_; }
    const std::vector<uint32_t> &uncached() const { return uncached_; }
    // Cached rows the answer left out, and cached rows whose flags the
    // answer changes, with their flags on the server; each by ascending uid.
    const std::vector<UidFlags> &vanished() const { return vanished_; }
    const std::vector<std::pair<UidFlags, MessageFlags>> &changed() const { return changed_; }

private:
    // The cursor's row, past the rows outside the re-read's ranges (none
    // but a row stored meanwhile can be there): no answer was asked for them.
    const UidFlags *next_row() {
        for (const UidFlags *row = rows_.row(); row; row = rows_.row()) {
            if (in_ranges(row->uid)) return row;
            rows_.next();
            matched_ = false;
        }
        return nullptr;
    }

    bool in_ranges(int64_t uid) const {
        const auto after = std::upper_bound(cached_.ranges.begin(), cached_.ranges.end(), uid,
                                            [](int64_t u, const auto &range) { return u < range.first; });
        return after != cached_.ranges.begin() && uid <= std::prev(after)->second;
    }

    // The answer `f` holds for the cached `row`, replacing an earlier
    // answer's decision for it.
    void decide(const UidFlags &row, const MessageFlags &f) {
        if (!changed_.empty() && changed_.back().first.uid == row.uid) changed_.pop_back();
        if (flags_differ(row, f)) changed_.emplace_back(row, f);
    }

    Db &db_;
    int64_t folder_id_;
    const CachedUids &cached_;
    CacheCursor rows_;
    bool matched_ = false;  // the cursor's row has an answer
    bool answered_ = false;
    int64_t last_ = 0;  // the highest uid answered so far
    size_t answers_ = 0;
    int64_t distinct_ = 0;
    std::vector<uint32_t> uncached_;
    std::vector<std::pair<int64_t, MessageFlags>> late_;
    std::vector<UidFlags> vanished_;
    std::vector<std::pair<UidFlags, MessageFlags>> changed_;
};

// The flag re-read's commands, one per range of the cache.
std::vector<ImapCommand> flag_commands(const CachedUids &cached) {
    std::vector<ImapCommand> commands;
    commands.reserve(cached.ranges.size());
    for (const auto &[first, last] : cached.ranges) commands.emplace_back(flags_command(first, last));
    return commands;
}

// The flag re-read sent and read on its own, into `merge`: for a run whose
// pipelined re-read was dropped.
asio::awaitable<Result<void>> read_flags(ImapSession &session, const CachedUids &cached, FlagMerge &merge) {
    const std::vector<ImapCommand> commands = flag_commands(cached);
    CORVID_CO_TRY(std::vector<std::string> tags, co_await session.send_pipelined(commands));
    FlagAnswers answers([&merge](int64_t uid, const MessageFlags &f) { merge.add(uid, f); });
    std::function<bool(std::string_view)> take = [&answers](std::string_view r) { return answers.take(r); };
    CORVID_CO_TRY(ImapBatch batch, co_await session.read_answers(tags, std::move(take)));
    ImapExchange headers, search, flags;
    sort_sync_answers(std::move(batch.untagged), headers, search, flags);
    CORVID_CO_TRY_VOID(answers.finish(batch.tagged, flags));
    merge.finish();
    co_return ok();
}

// The answer of the pipelined EXAMINE. The other commands need the folder
// it opens, so a server runs none of them before it has answered: the
// untagged responses before its tagged answer are its own.
asio::awaitable<Result<ImapSelection>> piped_selection(ImapSession &session, const std::string &tag) {
    CORVID_CO_TRY(ImapExchange ex, co_await session.read_answer(tag));
    co_return selection_of(ex);
}

// The run itself. `tags` holds the tags of the pipelined commands: the
// EXAMINE's, and the flag re-read's, one per range of `cached`, when they
// went out too (`cached` is then what they were made from); every other
// command goes out when its step comes.
asio::awaitable<Result<void>> sync_folder(std::shared_ptr<EngineShared> shared, ImapSession &session,
                                          const Account &account, const std::string &path, const std::string &role,
                                          int64_t folder_id, CachedUids cached, std::vector<std::string> tags) {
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
        if (!piped) cached = cached_uids(db, folder_id, kFlagFetchSpan);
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
    const int64_t cached_last = cached.last;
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
    // The flag re-read compared with the cache, and its outcome, when it
    // went out with the EXAMINE.
    std::optional<FlagMerge> merge;
    std::optional<Result<void>> piped_flags;
    if (piped) {
        want_headers = !examined.uidnext || *examined.uidnext > cached_last + 1;
        want_search = want_headers || static_cast<int64_t>(exists) != cached.count;
        batched = want_headers && examined.uidnext && *examined.uidnext - cached_last - 1 > kLaterRunBatch;
        if (batched) want_headers = false;
        std::vector<ImapCommand> more;
        if (want_headers) more.emplace_back(headers_from_command(cached_last + 1, true));
        if (want_search) more.emplace_back("UID SEARCH ALL");
        CORVID_CO_TRY(std::vector<std::string> more_tags, co_await session.send_pipelined(more));
        // Read together, each response handed to the command that asked
        // for what it carries; then taken up step by step as the
        // sequential commands' answers are.
        const size_t flag_reads = tags.size() - kFlags;
        std::vector<std::string> rest(tags.begin() + kFlags, tags.end());
        rest.insert(rest.end(), more_tags.begin(), more_tags.end());
        // The flag re-read's lines, one per cached message, are compared
        // with the cache as they come rather than held until the last has
        // arrived.
        merge.emplace(*shared->db, folder_id, cached);
        FlagAnswers flag_answers([&merge](int64_t uid, const MessageFlags &f) { merge->add(uid, f); });
        std::function<bool(std::string_view)> take = [&flag_answers](std::string_view r) {
            return flag_answers.take(r);
        };
        CORVID_CO_TRY(ImapBatch batch, co_await session.read_answers(rest, std::move(take)));
        size_t next = flag_reads;
        if (want_headers) headers_ex.tagged = std::move(batch.tagged[next++]);
        if (want_search) search_ex.tagged = std::move(batch.tagged[next++]);
        sort_sync_answers(std::move(batch.untagged), headers_ex, search_ex, flags_ex);
        piped_flags = flag_answers.finish(std::span(batch.tagged.data(), flag_reads), flags_ex);
        merge->finish();
    }

    const int64_t last_uid = cached.last;
    const bool first_run = cached.count == 0;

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
    // skips it. When the flag re-read named every message of the folder
    // (nothing new above the cache and as many answers as the server has
    // messages, all between the cached ones) it stands for the search: the
    // server messages the cache lacks are then those it named that no
    // cached row has.
    const bool flags_name_all = piped && !want_search && *piped_flags && merge->in_order() &&
                                merge->distinct() == static_cast<int64_t>(exists);
    // Two statements, not one conditional expression: g++ 12 destroys the
    // temporaries of a co_await inside ?: twice.
    Result<std::vector<uint32_t>> searched = std::vector<uint32_t>();
    if (piped && want_search) {
        searched = uids_found(search_ex);
    } else if (!flags_name_all) {
        searched = co_await imap_uid_search(session, "ALL");
    }
    if (searched) {
        std::vector<int64_t> missing;
        int64_t on_server = 0;
        {
            DbLock db = shared->db->lock();
            removed = removed_locally(db, account, path, validity);
        }
        if (flags_name_all) {
            // No header was stored (none was asked for), so the cache holds
            // what the re-read was compared with; a local delete or move
            // since then is among `removed`.
            for (const uint32_t uid : merge->uncached())
                if (!removed.contains(uid)) missing.push_back(uid);
            on_server = merge->distinct();
        } else {
            std::vector<int64_t> server(searched->begin(), searched->end());
            if (!std::is_sorted(server.begin(), server.end())) std::sort(server.begin(), server.end());
            server.erase(std::unique(server.begin(), server.end()), server.end());
            on_server = static_cast<int64_t>(server.size());
            // The cache as it is now, ascending and distinct (one row per
            // folder and uid), walked beside the server's list.
            CachedUids now;
            {
                DbLock db = shared->db->lock();
                now = cached_uid_ranges(db, folder_id, std::numeric_limits<int64_t>::max());
            }
            const int64_t cut = server.size() > window ? server[server.size() - window] : 0;
            int64_t floor = cut;
            if (!now.ranges.empty()) floor = std::min(cut, now.first);
            CacheCursor cache(*shared->db, folder_id, floor - 1, std::numeric_limits<int64_t>::max());
            for (int64_t uid : server) {
                if (uid < floor) continue;
                const UidFlags *row = cache.row();
                for (; row && row->uid < uid; row = cache.row()) cache.next();
                if ((!row || row->uid != uid) && !removed.contains(uid)) missing.push_back(uid);
            }
        }

        if (!missing.empty()) {
            int64_t in_cache = 0;
            {
                DbLock db = shared->db->lock();
                in_cache = count_cached_uids(db, folder_id);
            }
            write_log(fmt::format("{} / {}: на сървъра {}, в кеша {}, дотегляне {}", account.email, path, on_server,
                                  in_cache, missing.size()));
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
    if (cached.count == 0) co_return ok();
    if (piped) {
        CORVID_CO_TRY_VOID(std::move(*piped_flags));
    } else {
        merge.emplace(*shared->db, folder_id, cached);
        CORVID_CO_TRY_VOID(co_await read_flags(session, cached, *merge));
    }
    // An empty answer never empties the cache.
    if (merge->answers() == 0) co_return ok();

    DbLock db = shared->db->lock();
    // Any queued operation keeps its message as the user left it.
    UidSet pending;
    for (const PendingOp &op : list_ops(db, account.id))
        if (op.folder_path == path) pending.insert(op.uid);
    // Only a change opens a transaction.
    std::vector<const UidFlags *> vanished;
    std::vector<const std::pair<UidFlags, MessageFlags> *> changed;
    for (const UidFlags &row : merge->vanished())
        if (!pending.contains(row.uid)) vanished.push_back(&row);
    for (const auto &entry : merge->changed())
        if (!pending.contains(entry.first.uid)) changed.push_back(&entry);
    if (vanished.empty() && changed.empty()) co_return ok();
    (void)db->exec("BEGIN");
    for (const UidFlags *row : vanished) delete_message(db, row->id);
    for (const auto *entry : changed)
        set_message_flags(db, entry->first.id, entry->second.seen, entry->second.flagged, entry->second.answered);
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
    // What the cache holds is told (not read) while the server opens the
    // folder, and counted while it answers. A cache wider than one range of the re-read has it asked for
    // in one command per range, all sent together: no answer then grows
    // past kFlagFetchSpan messages, and none is held, each line compared
    // with the cache as it arrives.
    CORVID_CO_TRY(std::vector<std::string> tags, co_await session.send_pipelined(std::span(&examine, 1)));
    CachedUids cached;
    {
        DbLock db = shared->db->lock();
        cached = cached_uid_ranges(db, folder_id, kFlagFetchSpan);
    }
    if (!cached.ranges.empty()) {
        const std::vector<ImapCommand> flags = flag_commands(cached);
        auto sent = co_await session.send_pipelined(flags);
        if (!sent) {
            co_await session.drop_pipelined();
            co_return std::move(sent).take_error();
        }
        tags.insert(tags.end(), sent->begin(), sent->end());
    }
    // Counted (a walk over the folder's uid index) while the server answers.
    {
        DbLock db = shared->db->lock();
        cached.count = cached.ranges.empty() ? 0 : count_cached_uids(db, folder_id);
    }
    auto synced =
        co_await sync_folder(shared, session, account, path, role, folder_id, std::move(cached), std::move(tags));
    // Answers a failed run left unread must not be taken for the next
    // commands'.
    co_await session.drop_pipelined();
    co_return synced;
}

}  // namespace corvid
