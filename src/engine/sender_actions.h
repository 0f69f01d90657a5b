// The user's sender lists and the spam action: blocking and unblocking
// senders, trusting a sender's remote images, important (VIP) senders, and
// moving chosen messages to Junk. Each runs on the caller's thread, takes the
// writer lock itself (the caller must not hold it) and contacts no server:
// the moves reach the server with each account's next sync, which the spam
// action and blocking hasten by waking every account worker.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/engine.h"

namespace corvid {

// Moves the messages to Junk, wakes every worker, and tells how many moved
// ("Moved to Junk: N", also for 0), then that messages and folders changed.
void mark_as_spam(Engine &engine, std::span<const int64_t> ids);
// Blocks the addresses (or "@domain" entries), moves every message of every
// blocked sender outside Junk, Trash, Sent and Drafts to Junk, wakes every
// worker, and tells what was blocked and how many moved; then that messages
// and folders changed.
void block_senders(Engine &engine, std::span<const std::string> addresses);
// Removes the address (trimmed and lower-cased) from the blocked list; mail
// already in Junk stays there.
void unblock_sender(Engine &engine, std::string_view address);
// Shows the address's remote images from now on; kept exactly as given.
void trust_sender(Engine &engine, std::string_view address);
// Marks the addresses as important senders (on) or no longer (off).
void set_vip_senders(Engine &engine, std::span<const std::string> addresses, bool on);

// Saves a message's sender as a contact (the trimmed address; a stored
// card keeps its phone, company and note, and its name when `name` is
// empty). The store's error when nothing was stored.
Result<void> save_sender_contact(Engine &engine, std::string_view email, std::string_view name);

}  // namespace corvid
