// One sync pass of an IMAP account: the queued operations go to the server,
// the folder list and roles are refreshed, every syncable folder's headers
// and flags are brought up to date (Inbox, Sent and Drafts first), and a
// bounded number of recent message bodies is prefetched.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/shared.h"
#include "net/runtime.h"
#include "store/accounts.h"

namespace corvid {

// Runs one pass for the account and gives its outcome for the account's
// `last_sync` or `last_error`. The caller holds the account's sync lock for
// the whole pass, bounds its time, and keeps `shared` alive until it ends.
// Sends FoldersChanged once the folder list is stored, MessagesChanged
// after every folder synced and every folder whose bodies were prefetched;
// the folder sync itself announces new mail.
asio::awaitable<Result<void>> sync_imap_account(std::shared_ptr<EngineShared> shared, Account account);
// The same pass for an account loaded without its password, with the
// password still sealed (load_account_sealed): it is unsealed on
// `runtime`'s blocking pool while the connection opens, so that a short
// process (the companion's sync) does not wait for the cipher library's
// setup before it connects.
asio::awaitable<Result<void>> sync_imap_account_sealed(std::shared_ptr<EngineShared> shared, Account account,
                                                       Runtime &runtime, std::optional<std::string> sealed_password);

}  // namespace corvid
