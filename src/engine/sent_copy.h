// Copies of sent mail: for an IMAP account, every sent outbox message whose
// copy is still pending is appended (seen) to the server's Sent folder,
// created when the account has none, with a local copy at once; for a POP3
// or local account the message is stored in the account's local Sent folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "engine/shared.h"
#include "net/runtime.h"
#include "store/accounts.h"

namespace corvid {

// How far back pending copies are looked for.
inline constexpr int64_t kSentCopyWindowDays = 30;
// Each IMAP command of the copy step (CREATE, APPEND) must end within this
// time plus one second per 64 KiB it carries, so that a stalled server
// cannot hold the outbox sender.
inline constexpr Millis kSentCopyCommandLimit{120'000};

// True when the SMTP host files a copy of every message it sends by itself
// (one of a few large providers; compared in lower case, by suffix).
bool server_keeps_sent_copy(std::string_view out_host);

// The copy step of one account. Does nothing for accounts other than IMAP.
// Each pending row is claimed (marked copied) before anything is appended,
// so two runs at the same time never append the same message twice; a
// message already in the Sent folder (same Message-ID) is not appended
// again. Gives one error text per failed append ("The message was sent, but
// the copy could not be saved to folder „{path}“: {reason}") and tells
// MessagesChanged. Takes the writer lock only around store calls.
asio::awaitable<std::vector<std::string>> copy_sent_to_server(std::shared_ptr<EngineShared> shared, Account account);

// The local copy of a message sent from a POP3 or local account: into the
// account's Sent-role folder (made as "Sent" / "Изпратени" when missing),
// seen, with the next uid. A failed insert is ignored.
void store_sent_locally(const DbLock &db, const Account &account, std::string_view raw);

}  // namespace corvid
