// The account sync runner's cycle: load the account, check offline mode and
// the enabled flag, run the pass under the lock and the time limit, store
// its outcome, send the events, wait for the interval or the trigger.
#include "engine/sync_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "base/text.h"
#include "engine/account_sync.h"
#include "engine/pop3_download.h"
#include "engine/sent_copy.h"
#include "store/log.h"

namespace corvid {

namespace {

// Waits for nothing, but fails as cancelled when the task was aborted while
// it waited on something that returns quietly when cancelled (a sleep, or a
// race of two waits).
asio::awaitable<void> checkpoint() { co_return; }

asio::awaitable<Result<void>> pop3_pass(std::shared_ptr<EngineShared> shared, Account account) {
    co_return co_await sync_pop3_account(std::move(shared), std::move(account));
}

// The pass by the account's kind, within the time limit. When the limit
// passes first the pass is abandoned where it stands (its connection goes
// with it; what it committed stays).
asio::awaitable<Result<void>> limited_pass(const SyncRunnerConfig &config, std::shared_ptr<EngineShared> shared,
                                           const Account &account) {
    using namespace asio::experimental::awaitable_operators;
    const AccountPass &pass = account.kind == AccountKind::Pop3 ? config.pop3 : config.imap;
    auto work = pass(std::move(shared), account);
    auto limit = sleep_for(config.pass_limit);
    auto first = co_await (std::move(work) || std::move(limit));
    co_await checkpoint();
    if (first.index() == 0) co_return std::get<0>(std::move(first));
    co_return fail(ErrorKind::timeout, "timeout");
}

// One pass with everything around it: steps SyncRunning to MessagesChanged.
asio::awaitable<void> run_pass(const SyncRunnerConfig &config, const std::shared_ptr<EngineShared> &shared,
                               const Account &account, AccountSyncLock &lock) {
    shared->emit(event::SyncRunning{account.id, true});
    Result<void> outcome;
    if (account.kind != AccountKind::Local) {
        AccountSyncLock::Permit permit = co_await lock.acquire();
        outcome = co_await limited_pass(config, shared, account);
    }
    if (!outcome) {
        write_log(fmt::format("sync {}: {}", account.email, outcome.error()));
    } else {
        auto upload = config.sent_copies(shared, account);
        const std::vector<std::string> errors = co_await std::move(upload);
        co_await checkpoint();
        for (const std::string &error : errors) shared->emit(event::Error{error});
    }
    {
        DbLock db = shared->db->lock();
        set_account_sync_result(db, account.id, outcome ? std::string_view() : std::string_view(outcome.error()));
    }
    shared->emit(event::SyncRunning{account.id, false});
    shared->emit(event::AccountsChanged{});
    shared->emit(event::FoldersChanged{});
    shared->emit(event::MessagesChanged{});
}

}  // namespace

SyncRunnerConfig default_sync_runner_config() {
    SyncRunnerConfig config;
    config.imap = sync_imap_account;
    config.pop3 = pop3_pass;
    config.sent_copies = copy_sent_to_server;
    return config;
}

Millis first_pass_delay(int64_t account_id) { return Millis(300 + 400 * (((account_id % 7) + 7) % 7)); }

asio::awaitable<void> run_account_sync(std::shared_ptr<EngineShared> shared, int64_t account_id,
                                       std::shared_ptr<SyncTrigger> trigger, std::shared_ptr<AccountSyncLock> lock,
                                       SyncRunnerConfig config) {
    using namespace asio::experimental::awaitable_operators;
    co_await sleep_for(first_pass_delay(account_id));
    co_await checkpoint();
    for (;;) {
        std::optional<Account> account;
        {
            DbLock db = shared->db->lock();
            account = load_account(db, account_id);
        }
        if (!account) co_return;
        const bool offline = shared->settings && shared->settings->get().offline;
        if (!offline && account->enabled) co_await run_pass(config, shared, *account, *lock);

        // The interval starts anew after every pass or skipped cycle; a fire
        // of the trigger since the last wait ends this one at once.
        const auto minutes = std::max<uint32_t>(account->interval_min, 1);
        auto woken = trigger->wait();
        auto interval = sleep_for(config.minute * minutes);
        (void)co_await (std::move(woken) || std::move(interval));
        co_await checkpoint();
    }
}

}  // namespace corvid
