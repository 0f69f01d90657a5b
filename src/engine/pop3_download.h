// One POP3 download pass of an account: its local folders, the server's new
// messages by unique id into the local INBOX, junk filing, contact counts,
// deletion on the server unless the account keeps its mail there, and the
// events that tell the user interface about it.
#pragma once

#include <cstddef>
#include <memory>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/shared.h"
#include "pop3/response.h"
#include "store/accounts.h"

namespace corvid {

// Downloads what the server holds that was not taken before. On the first
// pass (no unique id taken yet) only the newest `initial_count` messages are
// downloaded; the older ones are recorded as taken. A message is recorded as
// taken, and deleted on the server (unless `pop_keep`), only once it is
// stored; a message whose store fails ends the pass with the store's error,
// left on the server and untaken. A message of more than `max_message`
// bytes is reported (an Error event and a log line), recorded as taken and
// left on the server; the rest of its answer is not read, so the pass goes
// on over a new connection (its deletions marked again there). Connection,
// login, listing and download failures end the pass with their text; what
// was stored before stays.
asio::awaitable<Result<void>> sync_pop3_account(std::shared_ptr<EngineShared> shared, Account account,
                                                size_t max_message = kMaxPop3Answer);

}  // namespace corvid
