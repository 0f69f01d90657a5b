// The message action commands (mark, move, delete, spam, category, pin): the
// store changes at once, the server changes of IMAP messages are queued, and
// each touched account's queue is replayed right away over a connection of
// the companion's own.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bin/corvidmail-cli/commands.h"
#include "engine/replay.h"
#include "imap/session.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/junk.h"
#include "store/messages.h"
#include "store/ops.h"

namespace corvid::cli {

namespace {

// Account ids, each once, in the order they were first added.
void add_touched(std::vector<int64_t> &touched, int64_t account_id) {
    if (std::find(touched.begin(), touched.end(), account_id) == touched.end()) touched.push_back(account_id);
}

// The connection, capability query and replay of one flush; the replay lock
// is already held.
asio::awaitable<Result<void>> connect_and_replay(std::shared_ptr<EngineShared> shared, const Account &account) {
    CORVID_CO_TRY(ImapSession session, co_await imap_connect(account));
    auto caps = co_await imap_capability(session);
    if (!caps) {
        session.stream().close();
        co_return std::move(caps).take_error();
    }
    auto replayed = co_await replay_ops(shared, session, account, has_move(*caps), has_uidplus(*caps));
    if (!replayed) {
        // Dropped without LOGOUT; what was not done stays queued.
        session.stream().close();
        co_return replayed;
    }
    co_await imap_logout(session);
    co_return ok();
}

// Replays every queued operation of the account on its server now, under the
// account's replay lock so that the window never replays the same queue at
// the same time. None on success (and for a missing or non-IMAP account),
// else the error text.
asio::awaitable<std::optional<std::string>> cli_flush_ops(std::shared_ptr<EngineShared> shared, int64_t account_id) {
    std::optional<Account> account;
    {
        DbLock db = shared->db->lock();
        account = load_account(db, account_id);
    }
    if (!account || account->kind != AccountKind::Imap) co_return std::nullopt;
    auto lock = co_await take_replay_lock(*shared, account_id);
    if (!lock) co_return lock.error();
    auto replayed = co_await connect_and_replay(shared, *account);
    if (!replayed) co_return replayed.error();
    co_return std::nullopt;
}

// Flushes the touched accounts in order; the error texts of those that failed.
asio::awaitable<std::vector<std::string>> flush_touched(CommandEnv &env, const std::vector<int64_t> &touched) {
    std::vector<std::string> errors;
    for (int64_t account_id : touched) {
        if (auto error = co_await cli_flush_ops(env.ctx.shared, account_id)) errors.push_back(shown_error(*error));
    }
    co_return errors;
}

// The result of mark, move and delete: the id count and the flush errors.
void print_action_result(CommandEnv &env, size_t count, const std::vector<std::string> &errors) {
    if (env.args.mode() == OutputMode::Json)
        env.out.value(Json{{"count", count}, {"errors", errors}, {"ok", errors.empty()}});
    else
        env.out.result_text(fmt::format("Готово: {} писма", count));
}

struct MarkAction {
    std::string_view option;
    std::string_view column;
    int64_t value;
    std::string_view kind;
    std::string_view arg;
};

constexpr MarkAction kMarkActions[] = {
    {"--read", "seen", 1, op_kind::kSeen, "1"},
    {"--unread", "seen", 0, op_kind::kSeen, "0"},
    {"--flag", "flagged", 1, op_kind::kFlag, "1"},
    {"--unflag", "flagged", 0, op_kind::kFlag, "0"},
};

// Deletes one message of a server that does not hold it (a local-only copy)
// or of a POP3 or local account: for good when asked, when it is in Trash or
// when the account has no Trash folder, else into Trash in the store.
void delete_locally(const DbLock &db, int64_t id, const MessageLocation &loc, bool permanent) {
    if (permanent || loc.role == "trash") {
        delete_message(db, id);
        return;
    }
    const auto trash = find_folder_by_role(db, loc.account_id, "trash");
    if (trash)
        move_message_locally(db, id, trash->first);
    else
        delete_message(db, id);
}

asio::awaitable<Result<void>> move_or_delete(CommandEnv &env, bool move) {
    CORVID_CO_TRY(std::vector<int64_t> ids, parse_ids(env.args.positional));
    const auto folder_id = number_option(env.args.options, "--folder");
    if (move && !folder_id) co_return fail(ErrorKind::invalid_input, "--folder ID");
    const bool permanent = has_option(env.args.options, "--permanent");
    std::vector<int64_t> touched;
    {
        DbLock db = env.ctx.db().lock();
        std::optional<FolderInfo> target;
        if (move) target = load_folder_info(db, *folder_id);
        for (int64_t id : ids) {
            const auto loc = message_location(db, id);
            if (!loc) continue;
            const auto account = load_account(db, loc->account_id);
            if (!account) continue;
            if (account->kind != AccountKind::Imap) {
                if (!move) {
                    delete_locally(db, id, *loc, permanent);
                } else if (!target || target->account_id != loc->account_id) {
                    co_return fail(ErrorKind::refused, "преместване между акаунти — само от програмата (влачене)");
                } else if (loc->folder_id != *folder_id) {
                    move_message_locally(db, id, *folder_id);
                }
                continue;
            }
            if (move) {
                if (!target) co_return fail(ErrorKind::not_found, "няма такава папка");
                if (target->account_id != loc->account_id)
                    co_return fail(ErrorKind::refused, "преместване между акаунти — само от програмата");
                if (loc->folder_id == *folder_id) continue;  // already there
                if (loc->uid <= 0) {
                    // A local-only copy: the server does not hold it, so it
                    // moves in the store rather than being dropped.
                    move_message_locally(db, id, *folder_id);
                    continue;
                }
                queue_op(db, loc->account_id, op_kind::kMove, loc->path, loc->uid, target->path);
                delete_message(db, id);
                add_touched(touched, loc->account_id);
                continue;
            }
            if (loc->uid <= 0) {
                delete_locally(db, id, *loc, permanent);
                continue;
            }
            const auto trash = find_folder_by_role(db, loc->account_id, "trash");
            if (permanent || loc->role == "trash" || !trash)
                queue_op(db, loc->account_id, op_kind::kDelete, loc->path, loc->uid, "");
            else
                queue_op(db, loc->account_id, op_kind::kMove, loc->path, loc->uid, trash->second);
            delete_message(db, id);
            add_touched(touched, loc->account_id);
        }
    }
    const auto errors = co_await flush_touched(env, touched);
    print_action_result(env, ids.size(), errors);
    co_return ok();
}

// Writes one local column of every message (category, pin).
asio::awaitable<Result<void>> set_local_column(CommandEnv &env, const std::vector<int64_t> &ids,
                                               std::string_view column, int64_t value) {
    {
        DbLock db = env.ctx.db().lock();
        set_message_field(db, ids, column, value);
    }
    env.out.done_count(ids.size());
    co_return ok();
}

}  // namespace

asio::awaitable<Result<void>> cmd_mark(CommandEnv &env) {
    CORVID_CO_TRY(std::vector<int64_t> ids, parse_ids(env.args.positional));
    const MarkAction *action = nullptr;
    for (const auto &a : kMarkActions) {
        if (has_option(env.args.options, a.option)) {
            action = &a;
            break;
        }
    }
    if (!action) co_return fail(ErrorKind::invalid_input, "--read, --unread, --flag или --unflag");
    std::vector<int64_t> touched;
    {
        DbLock db = env.ctx.db().lock();
        set_message_field(db, ids, action->column, action->value);
        for (int64_t id : ids) {
            const auto loc = message_location(db, id);
            if (!loc) continue;
            const auto account = load_account(db, loc->account_id);
            if (!account || account->kind != AccountKind::Imap) continue;
            // Queued even when the local value did not change: the server
            // may still differ.
            queue_op(db, loc->account_id, action->kind, loc->path, loc->uid, action->arg);
            add_touched(touched, loc->account_id);
        }
    }
    const auto errors = co_await flush_touched(env, touched);
    print_action_result(env, ids.size(), errors);
    co_return ok();
}

asio::awaitable<Result<void>> cmd_move(CommandEnv &env) { co_return co_await move_or_delete(env, true); }

asio::awaitable<Result<void>> cmd_delete(CommandEnv &env) { co_return co_await move_or_delete(env, false); }

asio::awaitable<Result<void>> cmd_spam(CommandEnv &env) {
    CORVID_CO_TRY(std::vector<int64_t> ids, parse_ids(env.args.positional));
    const int64_t moved = move_to_junk(env.ctx.db(), ids);
    std::vector<int64_t> accounts;
    {
        DbLock db = env.ctx.db().lock();
        accounts = accounts_with_ops(db);
    }
    // Spam reports no flush errors; what was not replayed stays queued.
    (void)co_await flush_touched(env, accounts);
    if (env.args.mode() == OutputMode::Json)
        env.out.value(Json{{"moved", moved}, {"ok", true}});
    else
        env.out.result_text(fmt::format("В Спам: {}", moved));
    co_return ok();
}

asio::awaitable<Result<void>> cmd_category(CommandEnv &env) {
    CORVID_CO_TRY(std::vector<int64_t> ids, parse_ids(env.args.positional));
    const auto value = number_option(env.args.options, "--set");
    if (!value || *value < 0 || *value > 6) co_return fail(ErrorKind::invalid_input, "--set 0..6");
    co_return co_await set_local_column(env, ids, "category", *value);
}

asio::awaitable<Result<void>> cmd_pin(CommandEnv &env) {
    CORVID_CO_TRY(std::vector<int64_t> ids, parse_ids(env.args.positional));
    const int64_t value = has_option(env.args.options, "--off") ? 0 : 1;
    co_return co_await set_local_column(env, ids, "pinned", value);
}

}  // namespace corvid::cli
