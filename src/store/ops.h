// Offline operations queued for the IMAP replay, and the POP3 list of unique
// ids already downloaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "store/sqlite.h"

namespace corvid {

// The kinds of queued server operation, as stored in `ops.kind`.
namespace op_kind {
inline constexpr std::string_view kSeen = "seen";          // arg "1" sets \Seen, else clears it
inline constexpr std::string_view kFlag = "flag";          // same for \Flagged
inline constexpr std::string_view kAnswered = "answered";  // same for \Answered
inline constexpr std::string_view kDelete = "delete";      // arg empty
inline constexpr std::string_view kMove = "move";          // arg: destination path
}  // namespace op_kind

// One queued operation; `id` is also the replay order.
struct PendingOp {
    int64_t id = 0;
    std::string kind;
    std::string folder_path;
    int64_t uid = 0;
    std::string arg;
    // The folder's UIDVALIDITY when the operation was queued; 0 when the
    // folder had none stored then. Under another UIDVALIDITY the uid names
    // another message, so the operation must not be carried out.
    int64_t uidvalidity = 0;
    // Replays that could not carry the operation out and kept it.
    int64_t attempts = 0;
};

// Queues an operation on a server message, with the folder's stored
// UIDVALIDITY; nothing for uid 0 or below (local-only messages have no
// server copy).
void queue_op(const DbLock &db, int64_t account_id, std::string_view kind, std::string_view folder_path,
              int64_t uid, std::string_view arg);
// The account's queued operations, oldest first.
std::vector<PendingOp> list_ops(const DbLock &db, int64_t account_id);
// The accounts that have queued operations, each once, in the store's order;
// none when the store cannot be read.
std::vector<int64_t> accounts_with_ops(const DbLock &db);
// Removes one queued operation.
void delete_op(const DbLock &db, int64_t op_id);
// Counts one more failed attempt of a queued operation and gives the new
// count; none when the store could not record it.
std::optional<int64_t> count_op_attempt(const DbLock &db, int64_t op_id);
// Records the UIDL as taken from the account (again: no change); the store's
// error when it could not be written.
Result<void> mark_pop_seen(const DbLock &db, int64_t account_id, std::string_view uidl);
// False also when the store cannot be read.
bool is_pop_seen(const DbLock &db, int64_t account_id, std::string_view uidl);
// Every UIDL taken from the account so far; the store's error when the list
// cannot be read, so that a failed read is never mistaken for an empty list.
Result<std::unordered_set<std::string>> load_pop_seen(const DbLock &db, int64_t account_id);

}  // namespace corvid
