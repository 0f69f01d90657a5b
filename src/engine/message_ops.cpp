// Flags, local columns, moves and deletions of stored messages: the store
// change in one transaction, the queued server operations, and the flush,
// wake-ups and move between accounts that follow.
#include "engine/message_ops.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/cross_account.h"
#include "engine/flush.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/messages.h"
#include "store/ops.h"

namespace corvid {

namespace {

// The kinds of the accounts met in one batch, each read once. A missing
// account has none.
class AccountKinds {
public:
    explicit AccountKinds(const DbLock &db) : db_(db) {}
    std::optional<AccountKind> of(int64_t account_id) {
        auto it = kinds_.find(account_id);
        if (it == kinds_.end()) {
            const auto account = load_account(db_, account_id);
            it = kinds_.emplace(account_id, account ? std::optional(account->kind) : std::nullopt).first;
        }
        return it->second;
    }
    bool is_imap(int64_t account_id) { return of(account_id) == AccountKind::Imap; }

private:
    const DbLock &db_;
    std::map<int64_t, std::optional<AccountKind>> kinds_;
};

// Accounts in the order first met, each once.
void add_touched(std::vector<int64_t> &touched, int64_t account_id) {
    if (std::find(touched.begin(), touched.end(), account_id) == touched.end()) touched.push_back(account_id);
}

// One batch of store changes. A commit that fails is rolled back, so the
// connection is never left inside an open transaction that would swallow
// every later write.
class Batch {
public:
    explicit Batch(const DbLock &db) : db_(db), began_(db->exec("BEGIN").ok()) {}
    ~Batch() {
        if (began_ && !db_->exec("COMMIT").ok()) (void)db_->exec("ROLLBACK");
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

private:
    const DbLock &db_;
    bool began_;
};

std::vector<int64_t> folder_message_ids(const DbLock &db, std::string_view sql, int64_t folder_id) {
    std::vector<int64_t> ids;
    auto st = Statement::prepare(db.conn(), sql);
    if (!st || !st->bind_all(folder_id)) return ids;
    while (st->step() == Statement::Step::Row) {
        if (auto id = st->get_int(0)) ids.push_back(*id);
    }
    return ids;
}

void emit_changed(const EngineShared &shared) {
    shared.emit(event::MessagesChanged{});
    shared.emit(event::FoldersChanged{});
}

}  // namespace

void set_messages_flag(Engine &engine, std::span<const int64_t> ids, std::string_view kind, bool on) {
    // Any kind but seen and flag means the answered mark, locally and on
    // the server alike: the queued kind names the mark that was changed.
    const std::string_view column = kind == op_kind::kSeen ? "seen" : kind == op_kind::kFlag ? "flagged" : "answered";
    const std::string_view op = kind == op_kind::kSeen   ? op_kind::kSeen
                                : kind == op_kind::kFlag ? op_kind::kFlag
                                                         : op_kind::kAnswered;
    std::vector<int64_t> touched;
    {
        DbLock db = engine.shared->db->lock();
        Batch batch(db);
        set_message_field(db, ids, column, on ? 1 : 0);
        AccountKinds kinds(db);
        for (int64_t id : ids) {
            const auto where = message_location(db, id);
            // A local-only copy (uid below 1) has nothing on the server to mark.
            if (!where || where->uid < 1 || !kinds.is_imap(where->account_id)) continue;
            queue_op(db, where->account_id, op, where->path, where->uid, on ? "1" : "0");
            add_touched(touched, where->account_id);
        }
    }
    flush_ops(engine, touched);
}

void set_messages_column(Engine &engine, std::span<const int64_t> ids, std::string_view column, int64_t value) {
    {
        DbLock db = engine.shared->db->lock();
        set_message_field(db, ids, column, value);
    }
    emit_changed(*engine.shared);
}

void move_messages(Engine &engine, std::span<const int64_t> ids, int64_t target_folder_id) {
    move_messages(engine.shared, engine.workers, *engine.runtime, ids, target_folder_id);
}

void move_messages(const std::shared_ptr<EngineShared> &shared, const std::shared_ptr<WorkerMap> &workers,
                   Runtime &runtime, std::span<const int64_t> ids, int64_t target_folder_id) {
    std::optional<FolderInfo> target;
    {
        DbLock db = shared->db->lock();
        target = load_folder_info(db, target_folder_id);
    }
    if (!target) return;

    std::vector<int64_t> touched;
    std::vector<int64_t> other_account;
    {
        DbLock db = shared->db->lock();
        AccountKinds kinds(db);
        const bool target_imap = kinds.is_imap(target->account_id);
        Batch batch(db);
        for (int64_t id : ids) {
            const auto where = message_location(db, id);
            if (!where || where->folder_id == target_folder_id) continue;
            if (where->account_id != target->account_id) {
                other_account.push_back(id);
            } else if (target_imap && where->uid > 0) {
                queue_op(db, where->account_id, op_kind::kMove, where->path, where->uid, target->path);
                delete_message(db, id);
                add_touched(touched, where->account_id);
            } else {
                // Local mail, and a local-only copy in a server folder: the
                // server holds nothing to move, so the row itself moves.
                move_message_locally(db, id, target_folder_id);
            }
        }
    }
    emit_changed(*shared);
    for (int64_t account_id : touched) wake_worker(*workers, account_id);
    if (!other_account.empty()) {
        runtime.spawn(move_between_accounts_task(shared, workers, std::move(other_account), target->account_id,
                                                 target_folder_id, target->path));
    }
}

void delete_messages(Engine &engine, std::span<const int64_t> ids, bool permanently) {
    std::vector<int64_t> touched;
    {
        DbLock db = engine.shared->db->lock();
        AccountKinds kinds(db);
        Batch batch(db);
        for (int64_t id : ids) {
            const auto where = message_location(db, id);
            if (!where) continue;
            const auto kind = kinds.of(where->account_id);
            if (!kind) continue;
            // Only a message the server holds can be reached there; a
            // local-only copy in a server folder is handled like local mail.
            const bool on_server = *kind == AccountKind::Imap && where->uid > 0;
            if (permanently || where->role == "trash") {
                if (on_server) {
                    queue_op(db, where->account_id, op_kind::kDelete, where->path, where->uid, "");
                    add_touched(touched, where->account_id);
                }
                delete_message(db, id);
                continue;
            }
            const auto trash = find_folder_by_role(db, where->account_id, "trash");
            if (on_server) {
                if (trash) {
                    queue_op(db, where->account_id, op_kind::kMove, where->path, where->uid, trash->second);
                } else {
                    queue_op(db, where->account_id, op_kind::kDelete, where->path, where->uid, "");
                }
                delete_message(db, id);
                add_touched(touched, where->account_id);
            } else if (trash) {
                move_message_locally(db, id, trash->first);
            } else {
                delete_message(db, id);
            }
        }
    }
    flush_ops(engine, touched);
    for (int64_t account_id : touched) {
        std::lock_guard lock(engine.workers->mutex);
        auto it = engine.workers->workers.find(account_id);
        if (it != engine.workers->workers.end()) engine.runtime->spawn(delayed_wake_task(it->second.wake, 3));
    }
}

void mark_folder_read(Engine &engine, int64_t folder_id) {
    std::vector<int64_t> ids;
    {
        DbLock db = engine.shared->db->lock();
        ids = folder_message_ids(db, "SELECT id FROM messages WHERE folder_id=? AND seen=0", folder_id);
    }
    set_messages_flag(engine, ids, op_kind::kSeen, true);
}

void empty_folder(Engine &engine, int64_t folder_id) {
    std::vector<int64_t> ids;
    {
        DbLock db = engine.shared->db->lock();
        ids = folder_message_ids(db, "SELECT id FROM messages WHERE folder_id=?", folder_id);
    }
    delete_messages(engine, ids, true);
}

}  // namespace corvid
