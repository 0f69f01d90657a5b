// The flush of queued server operations: right after a flag change or a
// deletion, one short task per touched IMAP account connects, replays the
// account's queue and logs out, under the account's sync lock so that it
// never runs beside a sync pass or another flush of that account.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <asio/awaitable.hpp>

#include "engine/engine.h"
#include "engine/shared.h"
#include "engine/workers.h"
#include "net/runtime.h"

namespace corvid {

// The longest a flush may hold its account's sync lock, from taking it to
// its end: a server that keeps a replay going without ever finishing it must
// not keep the account's sync passes out for ever. What is left stays queued
// for the next pass.
inline constexpr Millis kFlushDeadline{10 * 60 * 1000};

// Tells the user interface that messages and folders changed, then starts a
// flush task for each account that has a worker, unless offline mode is on
// (read anew for every account). Never waits for a task.
void flush_ops(Engine &engine, std::span<const int64_t> account_ids);

// The body of one flush: waits for the account's sync lock, then, for an
// IMAP account with queued operations, connects, reads the capabilities,
// replays the queue and logs out, all within `deadline`. Every failure is
// one log line "flush {email}: {text}"; the rows not replayed stay queued.
asio::awaitable<void> flush_ops_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<AccountSyncLock> lock,
                                     int64_t account_id, Millis deadline = kFlushDeadline);

}  // namespace corvid
