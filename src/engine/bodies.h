// Message bodies on demand: opening a message for the reader, and making a
// message's raw source local before a blocking job (export, attachments)
// works on it. A body that is not stored is fetched from the account's IMAP
// server on a connection of its own, read-only and with BODY.PEEK, so the
// message's seen state never changes, and stored before it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.h"
#include "engine/engine.h"
#include "engine/shared.h"
#include "net/runtime.h"
#include "store/accounts.h"
#include "store/messages.h"
#include "store/sqlite.h"

namespace corvid {

// "The message is no longer on the server", in the interface language.
std::string message_gone_text();
// The failure of a message whose body is stored nowhere this program can
// reach: a POP3 or local message, or a local-only copy in a server folder.
std::string body_not_available_text();

// True when the message can be fetched from a server: an IMAP account and a
// server uid (1 to 2^32 - 1). Other messages have their body only locally,
// and their account's password never goes to an IMAP server.
bool body_fetchable(const Account &account, const MessageLocation &location);

// Fetches the body of message `id` at `location` from `account`'s IMAP
// server and stores it through `db` (a store failure is not reported).
// None when the server no longer has the uid. Fails with
// body_not_available_text (not_found) when body_fetchable says no, else with
// the connection's or the fetch's error text unchanged.
asio::awaitable<Result<std::optional<std::string>>> fetch_and_store_body(std::shared_ptr<Db> db, int64_t id,
                                                                         MessageLocation location, Account account);

// Starts opening message `id` for the reader and returns at once; the
// answer is one MessageOpened (then MessagesChanged when the body had to be
// fetched) or one MessageOpenFailed.
void open_message(Engine &engine, int64_t id);
asio::awaitable<void> open_message_task(Runtime &runtime, std::shared_ptr<EngineShared> shared,
                                        std::shared_ptr<Db> list_db, int64_t id);

// A blocking job run with a message's raw source; it reports through events itself.
using BodyJob = std::function<void(const std::string &raw)>;

// Makes message `id`'s body local (from the store, else from the server)
// and then runs `job` on the blocking pool. A fetch failure, a message the
// server no longer has and a body that is not available become one Error
// event each, and the job does not run. A message or account row that is
// gone ends the task without an event.
asio::awaitable<void> fetch_body_task(Runtime &runtime, std::shared_ptr<EngineShared> shared, int64_t id,
                                      BodyJob job);

}  // namespace corvid
