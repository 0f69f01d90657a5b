// Moving messages into a folder of another account: each message is copied
// into the target (APPEND for an IMAP target, a new stored row otherwise) and
// only then removed from its source account.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "engine/shared.h"
#include "engine/workers.h"

namespace corvid {

// Copies each message (all of accounts other than the target) into folder
// `target_folder_id` with server path `target_path` of account
// `target_account_id`, then deletes the source (queued for the server when
// the source is an IMAP account). A message whose body is neither stored nor
// fetchable is skipped without a notice; only IMAP sources are fetched from
// their server. A refused APPEND or a failed store of the copy is an Error
// event and keeps the source. Ends with the notice "Moved between accounts:
// N", then that messages and folders changed; a missing target account ends
// it without any event.
asio::awaitable<void> move_between_accounts_task(std::shared_ptr<EngineShared> shared,
                                                 std::shared_ptr<WorkerMap> workers, std::vector<int64_t> ids,
                                                 int64_t target_account_id, int64_t target_folder_id,
                                                 std::string target_path);

}  // namespace corvid
