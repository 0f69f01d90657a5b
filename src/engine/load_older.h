// Loading older messages of an IMAP folder: the headers of up to 1000 server
// messages older than the oldest server message the folder holds, fetched on a
// connection of their own and stored as cached rows, reported as one notice.
#pragma once

#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/engine.h"
#include "engine/shared.h"
#include "store/accounts.h"

namespace corvid {

// How many older messages one request loads at most.
inline constexpr size_t kOlderMessagesPerRequest = 1000;

// Starts load_older_task for the folder and returns at once.
void load_older_messages(Engine &engine, int64_t folder_id);

// Loads the next older messages of the folder and reports: an Info "Older
// messages loaded: N" followed by MessagesChanged and FoldersChanged (also
// for 0), or an Error with the failure's text. A folder or account that is
// gone (also a folder deleted while its headers were being fetched), or an
// account that is not IMAP, ends the task without any event.
asio::awaitable<void> load_older_task(std::shared_ptr<EngineShared> shared, int64_t folder_id);

// The work of one request for a folder of an IMAP account: connect, EXAMINE
// the folder, search below the lowest server uid stored for it (local-only
// copies, whose uids are not above 0, do not count), fetch the headers of the
// newest kOlderMessagesPerRequest found and store them without the rules of
// incoming mail (no junk test, no announcement, no contact counts). The
// number of rows added, or the error of the step that failed (a batch that
// cannot be stored is an error too, and nothing of it is kept; a folder
// deleted meanwhile fails as not_found).
asio::awaitable<Result<int64_t>> load_older_headers(std::shared_ptr<EngineShared> shared, Account account,
                                                    int64_t folder_id, std::string path);

}  // namespace corvid
