// The account sync runner: the long-lived task that runs one account's sync
// passes, the first shortly after its start, then on the account's interval
// or its wake-up signal, with the account's one-at-a-time lock and the pass
// time limit around each, and the stored result, log line and events after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/shared.h"
#include "engine/workers.h"
#include "store/accounts.h"

namespace corvid {

// One sync pass of an account of one kind.
using AccountPass = std::function<asio::awaitable<Result<void>>(std::shared_ptr<EngineShared>, Account)>;
// The upload of sent mail that still lacks its server copy, run after a good
// pass; the error texts it met, in order.
using SentCopyUpload =
    std::function<asio::awaitable<std::vector<std::string>>(std::shared_ptr<EngineShared>, Account)>;

// What a runner does and how long it waits; tests replace the passes and
// shorten the waits.
struct SyncRunnerConfig {
    AccountPass imap;
    AccountPass pop3;
    SentCopyUpload sent_copies;
    // The unit of an account's `interval_min`.
    Millis minute{60'000};
    // A pass that takes longer is abandoned with the error "timeout".
    Millis pass_limit{1'800'000};
};

// The product's runner: the IMAP account pass, the POP3 download and the
// sent-copy upload, with the real waits.
SyncRunnerConfig default_sync_runner_config();

// How long after its start a runner begins its first pass: 300 + 400 x
// (account id mod 7) ms, so that accounts started together don't all
// connect at once.
Millis first_pass_delay(int64_t account_id);

// The runner's task body. Ends when its account can no longer be loaded;
// otherwise runs until aborted. Skips passes (without events) while offline
// mode is on or the account is disabled. Fires of the trigger while no wait
// is in progress count once, so any number of them during a pass lead to
// exactly one further pass.
asio::awaitable<void> run_account_sync(std::shared_ptr<EngineShared> shared, int64_t account_id,
                                       std::shared_ptr<SyncTrigger> trigger, std::shared_ptr<AccountSyncLock> lock,
                                       SyncRunnerConfig config = default_sync_runner_config());

}  // namespace corvid
