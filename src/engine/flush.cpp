// Flushing queued operations: which accounts get a task, and the task's
// connection, replay and overall deadline.
#include "engine/flush.h"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>

#include "base/text.h"
#include "engine/replay.h"
#include "imap/session.h"
#include "store/accounts.h"
#include "store/log.h"
#include "store/ops.h"

namespace corvid {

namespace {

void log_flush(const Account &account, std::string_view text) {
    write_log(fmt::format("flush {}: {}", account.email, text));
}

// The session of one flush, reachable from the deadline's handler so that it
// can close the connection the flush waits on.
struct FlushConnection {
    std::optional<ImapSession> session;
    bool expired = false;

    void expire() {
        expired = true;
        if (session) session->stream().close();
    }
};

asio::awaitable<Result<void>> connect_and_replay(std::shared_ptr<EngineShared> shared,
                                                 std::shared_ptr<FlushConnection> conn, Account account) {
    auto session = co_await imap_connect(account);
    if (!session) co_return std::move(session).take_error();
    conn->session.emplace(std::move(session).value());
    // The deadline may have passed while the connection was being made.
    if (conn->expired) conn->session->stream().close();
    ImapSession &s = *conn->session;

    auto caps = co_await imap_capability(s);
    if (!caps) {
        s.stream().close();
        co_return std::move(caps).take_error();
    }
    auto replayed = co_await replay_ops(shared, s, account, has_move(*caps), has_uidplus(*caps));
    if (!replayed) {
        s.stream().close();
        co_return replayed;
    }
    co_await imap_logout(s);
    co_return ok();
}

}  // namespace

void flush_ops(Engine &engine, std::span<const int64_t> account_ids) {
    engine.shared->emit(event::MessagesChanged{});
    engine.shared->emit(event::FoldersChanged{});
    for (int64_t account_id : account_ids) {
        if (engine.shared->settings && engine.shared->settings->get().offline) continue;
        std::shared_ptr<AccountSyncLock> lock;
        {
            std::lock_guard map_lock(engine.workers->mutex);
            auto it = engine.workers->workers.find(account_id);
            if (it == engine.workers->workers.end()) continue;
            lock = it->second.sync_lock;
        }
        engine.runtime->spawn(flush_ops_task(engine.shared, std::move(lock), account_id));
    }
}

asio::awaitable<void> flush_ops_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<AccountSyncLock> lock,
                                     int64_t account_id, Millis deadline) {
    AccountSyncLock::Permit permit = co_await lock->acquire();
    std::optional<Account> account;
    {
        DbLock db = shared->db->lock();
        account = load_account(db, account_id);
    }
    if (!account || account->kind != AccountKind::Imap) co_return;
    bool queued;
    {
        DbLock db = shared->db->lock();
        queued = !list_ops(db, account_id).empty();
    }
    if (!queued) co_return;
    // The companion may be replaying this account's queue right now; its
    // operations must not be carried out twice.
    auto replay_lock = co_await take_replay_lock(*shared, account_id);
    if (!replay_lock) {
        log_flush(*account, replay_lock.error());
        co_return;
    }

    auto conn = std::make_shared<FlushConnection>();
    // Named, not a temporary inside the co_await expression (see run_blocking).
    std::function<void()> on_timeout = [conn] { conn->expire(); };
    auto outcome = co_await with_deadline(connect_and_replay(shared, conn, *account), deadline, std::move(on_timeout));
    if (!outcome) {
        log_flush(*account, fmt::format("{} ({} s)", tr("изпращането на промените спря по време", "the flush timed out"),
                                        std::chrono::duration_cast<std::chrono::seconds>(deadline).count()));
    } else if (!*outcome) {
        log_flush(*account, outcome->error());
    }
    // The permit and the replay lock go back as the task ends, on every path.
}

}  // namespace corvid
