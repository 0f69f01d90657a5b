// Starting the engine's background work: one worker per server account (its
// sync runner and, for an enabled IMAP account, its IDLE watcher), replaced
// whenever the account is saved, and the program-wide tasks that run beside
// them: the outbox sender and the snooze timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "engine/engine.h"
#include "engine/idle_watcher.h"
#include "engine/sync_runner.h"

namespace corvid {

// (Re)creates the account's worker: aborts the tasks of the one it has, then
// starts a new runner (and an IDLE watcher for an enabled IMAP account) with
// a new trigger and lock. An account that no longer exists, or the local
// account, is left without a worker. Returns at once.
void start_account_worker(Engine &engine, int64_t account_id);
// The same with the runner's and the watcher's work and waits given (tests).
void start_account_worker(Engine &engine, int64_t account_id, const SyncRunnerConfig &runner,
                          const IdleTiming &idle);

// Starts every account's worker and the program-wide tasks; once, on the
// user interface's first frame.
void start_background_work(Engine &engine);

// Sends MessagesChanged, then FoldersChanged, when a snooze ended after
// `since` and at or before `now` (Unix seconds); gives how many did.
int64_t report_ended_snoozes(const EngineShared &shared, int64_t since, int64_t now);

// Where a snooze check that runs at `now` starts looking: at the check
// before (`last`), however long ago that was, and never less than one
// period back (also when the clock was set back).
int64_t snooze_check_since(int64_t last, int64_t now, int64_t period_s);

// Checks every `period` for snoozes that ended since the check before (at
// least one period back), so a check that comes late misses none. Never
// ends.
asio::awaitable<void> snooze_timer_task(std::shared_ptr<EngineShared> shared,
                                        Millis period = std::chrono::seconds(60));

}  // namespace corvid
