// The replay of an account's queued server operations (marks, deletions
// and moves made while the server was out of reach) on a logged-in session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/shared.h"
#include "imap/session.h"
#include "net/runtime.h"
#include "platform/file_lock.h"
#include "store/accounts.h"

namespace corvid {

// An operation whose folder the server keeps refusing to select (a NO
// without [NONEXISTENT]) is kept for a later replay this many times; then
// it is dropped with a log line, so that it never holds up the account.
inline constexpr int64_t kMaxOpAttempts = 5;

// How long a replay waits for its account's replay lock while another
// program replays that account's queue.
inline constexpr Millis kReplayLockWait{60 * 1000};

// Takes the account's replay lock in `shared.lock_folder`, waiting up to
// `wait` while another holder (this or another program) has it. None when
// there is no lock folder; an error (timeout) when the wait ran out, or (io)
// when the lock file cannot be opened. Held while the returned lock lives.
asio::awaitable<Result<std::optional<FileLock>>> take_replay_lock(const EngineShared &shared, int64_t account_id,
                                                                  Millis wait = kReplayLockWait);

// Sends the account's queued operations to the server, oldest first, and
// removes each row once the server has taken it or refused it for good.
// The writer lock is taken only around each store step, never across a
// command. The caller holds the account's sync lock and its replay lock
// (take_replay_lock), and keeps `shared` and
// `session` alive until the replay ends; the session stays open.
//
// - A refused command (NO or BAD) is logged "op {kind} {folder} {uid}: {text}"
//   and its row removed; the local change stays for the folder sync to mend.
// - A folder the server says does not exist ([NONEXISTENT]) or no longer
//   lists after its NO to SELECT, or whose SELECT gets BAD, drops its rows
//   with a log line. Any other NO to SELECT keeps the rows, counts a failed
//   attempt on each and goes on with the next folder.
// - A row queued under another UIDVALIDITY than the folder has now is
//   dropped with a log line: its uid may name another message now.
// - A mailbox name that cannot be sent (CR, LF or NUL) drops the row with a
//   log line.
// - Any other failure (the connection broke, the server stopped answering)
//   ends the replay with that error; the failing row and later ones stay.
// Deleted and copied-away messages are expunged per folder, with UID
// EXPUNGE when the server has UIDPLUS, else with EXPUNGE.
asio::awaitable<Result<void>> replay_ops(std::shared_ptr<EngineShared> shared, ImapSession &session,
                                         const Account &account, bool has_move, bool has_uidplus);

}  // namespace corvid
