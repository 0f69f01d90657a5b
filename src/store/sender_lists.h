// Sender lists: blocked senders (addresses or "@domain"), trusted senders
// (remote images shown) and important senders.
//
// Blocking rule, the same for a new message and for the sweep over stored
// mail: the sender address is trimmed and lower-cased; it is blocked when it
// is listed whole, or when "@" followed by the text after its last "@" is
// listed. An address without "@" is blocked only when listed whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

// White space trimmed from both ends, then lower-cased (full Unicode).
std::string normalize_sender_address(std::string_view address);

// False for an empty address and on any store failure.
bool is_blocked_sender(const DbLock &db, std::string_view address);
// The address compared as given (ASCII case ignored by the table).
bool is_trusted_sender(const DbLock &db, std::string_view address);
// Adds a trusted sender exactly as given (neither trimmed nor lower-cased).
Result<void> add_trusted(const DbLock &db, std::string_view address);
// Adds a normalised address or "@domain"; an entry already listed keeps its
// time.
Result<void> add_blocked(const DbLock &db, std::string_view address);
// Removes a blocked entry, matched after the same normalising.
Result<void> remove_blocked(const DbLock &db, std::string_view address);
std::vector<std::string> list_blocked(const DbLock &db);
// Adds (on) or removes (off) an important sender.
Result<void> set_vip(const DbLock &db, std::string_view address, bool on);
std::vector<std::string> list_vips(const DbLock &db);
// Ids of stored messages, outside junk, trash, sent and drafts folders, whose
// sender is blocked by the rule above.
std::vector<int64_t> list_blocked_sender_messages(const DbLock &db);

}  // namespace corvid
