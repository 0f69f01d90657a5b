// The IDLE watcher: one task per enabled IMAP account that keeps a
// connection of its own in the IDLE state on "INBOX" and fires the account's
// wake-up signal when the server reports new data. It reads and stores no
// mail, touches no store and sends no event; failures are logged and retried
// after a growing back-off.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "engine/workers.h"
#include "store/accounts.h"

namespace corvid {

// The waits of the watcher; tests shorten them.
struct IdleTiming {
    // One IDLE command lasts at most this long before it is renewed.
    Millis idle_wait{1'500'000};
    // The server's continuation after IDLE, and its completion after DONE,
    // must come within this.
    Millis reply{60'000};
    // The wait after the first failure, doubled after each further one up to
    // the limit.
    Millis first_backoff{30'000};
    Millis max_backoff{600'000};
};

// The wait after a failure that followed a wait of `backoff`: twice as long,
// at most `limit`.
Millis next_idle_backoff(Millis backoff, Millis limit);

// The watcher's task body. Ends only when the server does not offer IDLE
// (after LOGOUT, without a log line); otherwise runs until aborted.
asio::awaitable<void> run_idle_watcher(Account account, std::shared_ptr<SyncTrigger> trigger,
                                       IdleTiming timing = {});

}  // namespace corvid
