// Archiving: each account's messages move into that account's archive
// folder, which is made (on the server too, for an IMAP account) the first
// time an account needs one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>

#include "engine/engine.h"

namespace corvid {

// The folder made for an account that has no archive folder yet.
inline constexpr const char *kArchivePath = "Archive";

// Groups the messages by account. A group whose account has an archive
// folder moves there at once; for the others a task makes the folder first.
// Messages that no longer exist are dropped. Events come from the moves and
// the tasks.
void archive_messages(Engine &engine, std::span<const int64_t> ids);

// Makes the folder "Archive" of the account (CREATE and SUBSCRIBE on an IMAP
// server, then the folder row with role "archive") and moves the messages
// into it. A CREATE refused for a folder that the server lists already goes
// on into that folder; any other refusal is one Error event, "Cannot create Archive
// folder: " and the server's text, and nothing moves; a missing account ends
// it without any event.
asio::awaitable<void> archive_task(std::shared_ptr<EngineShared> shared, std::shared_ptr<WorkerMap> workers,
                                   Runtime &runtime, int64_t account_id, std::vector<int64_t> ids);

}  // namespace corvid
