// The sync of one IMAP folder on the account pass's session: UIDVALIDITY,
// the newest headers on a first run, new headers above the last cached UID,
// gaps in the cache, junk moves, new-mail announcements, flag changes and
// messages that vanished from the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/shared.h"
#include "imap/session.h"
#include "store/accounts.h"

namespace corvid {

// The smallest header window of a first run: an `initial_count` below it
// counts as this.
inline constexpr uint32_t kMinHeaderWindow = 50;
// Uids per gap-fill FETCH, so that a command line stays bounded.
inline constexpr size_t kGapFillChunk = 200;
// Messages per header FETCH of a first run (newest first): each batch is fetched, stored
// and released before the next is asked for, so that the memory a first run
// takes does not grow with the folder.
inline constexpr uint32_t kFirstRunBatch = 500;
// A later run that finds more new messages than this above the cached ones
// fetches them the same way, oldest first, in batches of this many.
inline constexpr uint32_t kLaterRunBatch = 500;

// Brings the cached headers and flags of one folder in line with the
// server. The folder is only examined and headers are read with
// BODY.PEEK, so nothing changes on the server. Every header batch is
// stored in one transaction; a batch that cannot be stored fails the run,
// so that the next run fetches it again. Messages with a queued delete or
// move are never fetched back, and a message with any queued operation
// keeps its local flags and presence until the operation has been
// replayed. Sends MessagesChanged after a gap fill and NewMail for new
// unread Inbox mail (never on a first run or for gap-filled messages).
// Errors: the IMAP layer's, or the store's when a batch or the folder's
// renumbering could not be written.
asio::awaitable<Result<void>> sync_imap_folder(std::shared_ptr<EngineShared> shared, ImapSession &session,
                                               const Account &account, std::string path, std::string role,
                                               int64_t folder_id);

}  // namespace corvid
