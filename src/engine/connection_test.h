// The account connection test: log in to the incoming server, then check the
// outgoing server with a full SMTP login and NOOP, and report the outcome.
#pragma once

#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/shared.h"
#include "store/accounts.h"

namespace corvid {

// The outgoing half alone: connect and log in to the SMTP server, NOOP, QUIT.
// The error text carries the certificate detail when the server's
// certificate was refused and names another host.
asio::awaitable<Result<void>> test_outgoing_server(Account account);

// The outcome of the test: success or the error text for the user.
asio::awaitable<Result<void>> test_account_connection(Account account);

// Runs the test and sends exactly one ConnectionTested event with `request`.
asio::awaitable<void> connection_test_task(std::shared_ptr<EngineShared> shared, Account account, uint64_t request);

// The text the account editor shows on success.
std::string connection_ok_text();

}  // namespace corvid
