// The companion's road to a message's raw source: the stored body, else a
// read-only fetch from the account's IMAP server that is then stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/shared.h"

namespace corvid::cli {

// The raw message `id`. The store lock is taken for each store call and
// never held across the server. Errors: "няма такова писмо", "няма акаунт",
// "съдържанието на писмото не е налично" (a POP3 or local message, or a
// local-only copy, without a stored body: no server is asked), the
// connection's or the IMAP client's text, "писмото го няма на сървъра".
asio::awaitable<Result<std::string>> cli_fetch_body(std::shared_ptr<EngineShared> shared, int64_t id);

}  // namespace corvid::cli
