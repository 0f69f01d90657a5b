// The replay of queued server operations: selection per folder, the
// commands of each kind, the expunge batch, and what becomes of a row that
// the server takes, refuses, or cannot be asked about now.
#include "engine/replay.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "imap/commands.h"
#include "store/log.h"
#include "store/ops.h"

namespace corvid {

namespace {

// Rows go on being processed after this call; it only records the outcome, and callers decide
// separately whether the row is removed.
void log_op(const PendingOp &op, std::string_view text) {
    write_log(fmt::format("op {} {} {}: {}", op.kind, op.folder_path, op.uid, text));
}

// An empty view means the kind changes no flag, which sends replay_ops on to its delete and move
// branches.
std::string_view flag_of(std::string_view kind) {
    if (kind == op_kind::kSeen) return "\\Seen";
    if (kind == op_kind::kFlag) return "\\Flagged";
    if (kind == op_kind::kAnswered) return "\\Answered";
    return {};
}

// The .SILENT form asks the server not to send the changed flags back.
constexpr std::string_view kMarkDeleted = "+FLAGS.SILENT (\\Deleted)";

// Uids marked \Deleted in one folder, still to be expunged.
struct ExpungeEntry {
    std::string folder;
    std::vector<int64_t> uids;
};

}  // namespace

asio::awaitable<Result<std::optional<FileLock>>> take_replay_lock(const EngineShared &shared, int64_t account_id,
                                                                  Millis wait) {
    if (shared.lock_folder.empty()) co_return std::optional<FileLock>();
    const auto path = replay_lock_path(shared.lock_folder, account_id);
    // A steady clock keeps the deadline right when the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // An empty lock means another holder has it, while a failure to try leaves at once. The
        // deadline is checked after the attempt, so even a zero wait tries once. With a wait of
        // 300 ms the attempts fall at about 0, 200 and 400 ms, and the last one ends in the
        // timeout.
        CORVID_CO_TRY(std::optional<FileLock> lock, FileLock::try_take(path));
        if (lock) co_return std::move(lock);
        if (std::chrono::steady_clock::now() >= until)
            co_return fail(ErrorKind::timeout, tr("друга програма изпраща промените на акаунта в момента",
                                                  "another program is sending this account's changes right now"));
        co_await sleep_for(Millis(200));
    }
}

asio::awaitable<Result<void>> replay_ops(std::shared_ptr<EngineShared> shared, ImapSession &session,
                                         const Account &account, bool has_move, bool has_uidplus) {
    // The queue is copied under the lock, which ends with the lambda, before the first command is
    // awaited. Operations queued after this point wait for the next replay.
    const std::vector<PendingOp> ops = [&] {
        auto lock = shared->db->lock();
        return list_ops(lock, account.id);
    }();
    if (ops.empty()) co_return ok();

    auto remove = [&](const PendingOp &op) {
        auto lock = shared->db->lock();
        delete_op(lock, op.id);
    };
    // Keeps a row the server could not be asked about now, until it has
    // failed kMaxOpAttempts replays.
    auto keep = [&](const PendingOp &op, std::string_view text) {
        std::optional<int64_t> attempts;
        {
            // The lock must end with this block, because remove() below takes it again.
            auto lock = shared->db->lock();
            attempts = count_op_attempt(lock, op.id);
        }
        // With kMaxOpAttempts at 5, a count of 4 keeps the row and 5 drops it. When no count comes
        // back, the row is kept.
        if (attempts && *attempts >= kMaxOpAttempts) {
            log_op(op, fmt::format("dropped after {} attempts: {}", *attempts, text));
            remove(op);
        } else {
            log_op(op, fmt::format("kept for a later try: {}", text));
        }
    };

    // Empty while no folder is known to be selected, which forces a SELECT before the next
    // command.
    std::optional<std::string> selected;
    std::optional<uint32_t> selected_validity;
    // Folders whose SELECT was turned down for now in this replay, with the text.
    std::map<std::string, std::string> refused_now;
    std::vector<ExpungeEntry> batch;
    auto add_to_batch = [&](const PendingOp &op) {
        // Neighbouring rows of one folder share an entry: uids 4 and 9 marked in INBOX give one
        // entry holding both.
        if (batch.empty() || batch.back().folder != op.folder_path) batch.push_back({op.folder_path, {}});
        batch.back().uids.push_back(op.uid);
    };

    for (const PendingOp &op : ops) {
        // A folder turned down once is not asked again in this replay, yet each of its rows still
        // counts an attempt: three rows cost one SELECT and three counts.
        if (auto it = refused_now.find(op.folder_path); it != refused_now.end()) {
            keep(op, it->second);
            continue;
        }
        if (selected != op.folder_path) {
            // EXPUNGE works on the selected folder, so pending marks are expunged before the
            // SELECT below leaves it. The entry is taken out of the batch first, so that the final
            // loop does not handle it twice.
            if (!batch.empty()) {
                ExpungeEntry last = std::move(batch.back());
                batch.pop_back();
                co_await imap_expunge(session, last.uids, has_uidplus);
            }
            // A SELECT that fails leaves no folder selected, so the old name must not survive it;
            // otherwise a later row for that folder would skip its SELECT.
            selected.reset();
            auto sel = co_await imap_select(session, op.folder_path, false);
            if (!sel) {
                if (sel.kind() != ErrorKind::invalid_input) co_return std::move(sel).take_error();
                log_op(op, sel.error());
                remove(op);
                continue;
            }
            if (!sel->answer.ok) {
                bool gone = sel->answer.nonexistent || sel->answer.text.starts_with("bad response");
                if (!gone) {
                    // Not every server says why; one that no longer lists the
                    // folder has said it for good.
                    auto exists = co_await imap_mailbox_exists(session, op.folder_path);
                    // A protocol failure of this question proves nothing about the folder, so the
                    // row is kept. Other failures end the replay before the row is touched.
                    if (!exists && exists.kind() != ErrorKind::protocol) co_return std::move(exists).take_error();
                    gone = exists && !*exists;
                }
                if (gone) {
                    log_op(op, sel->answer.text);
                    remove(op);
                } else {
                    refused_now.emplace(op.folder_path, sel->answer.text);
                    keep(op, sel->answer.text);
                }
                continue;
            }
            selected = op.folder_path;
            selected_validity = sel->uidvalidity;
        }
        // The check needs both values: a row queued with 0, or a SELECT that reported no
        // UIDVALIDITY, passes. A row queued under 7 is dropped when the folder now reports 8.
        if (op.uidvalidity != 0 && selected_validity && *selected_validity != op.uidvalidity) {
            log_op(op, fmt::format("not applied: UIDVALIDITY is now {}, the operation was queued under {}",
                                   *selected_validity, op.uidvalidity));
            remove(op);
            continue;
        }

        // Starts as accepted, so a row whose kind matches no branch sends nothing and is removed
        // below.
        Result<ImapAnswer> answer = ImapAnswer{true, false, {}};
        if (auto flag = flag_of(op.kind); !flag.empty()) {
            // Only "1" sets the flag; a seen row with any other argument sends "-FLAGS.SILENT
            // (\Seen)".
            const char sign = op.arg == "1" ? '+' : '-';
            answer = co_await imap_uid_store(session, op.uid, fmt::format("{}FLAGS.SILENT ({})", sign, flag));
        } else if (op.kind == op_kind::kDelete) {
            answer = co_await imap_uid_store(session, op.uid, kMarkDeleted);
            if (answer && answer->ok) add_to_batch(op);
        } else if (op.kind == op_kind::kMove) {
            if (has_move) {
                answer = co_await imap_uid_move(session, op.uid, op.arg);
            } else {
                answer = co_await imap_uid_copy(session, op.uid, op.arg);
                // The original is marked only after the server has accepted the copy, so a refused
                // copy leaves it in place. From here the answer is that of the mark.
                if (answer && answer->ok) {
                    answer = co_await imap_uid_store(session, op.uid, kMarkDeleted);
                    if (answer && answer->ok) add_to_batch(op);
                }
            }
        }
        // Returning here skips the remove() below, so the row stays queued for the next replay.
        if (!answer) {
            if (answer.kind() != ErrorKind::invalid_input) co_return std::move(answer).take_error();
            log_op(op, answer.error());
        } else if (!answer->ok) {
            log_op(op, answer->text);
        }
        remove(op);
    }

    // Marks of earlier folders were expunged at each change of folder, so what remains belongs to
    // the last one selected.
    for (const ExpungeEntry &entry : batch) {
        if (selected != entry.folder) {
            // Not reached as things are (the batch is emptied before every
            // change of folder); kept so the marks never go to another folder.
            auto sel = co_await imap_select(session, entry.folder, false);
            if (!sel || !sel->answer.ok) continue;
            selected = entry.folder;
        }
        co_await imap_expunge(session, entry.uids, has_uidplus);
    }
    co_return ok();
}

}  // namespace corvid
