// Moving messages to their account's Junk folder: the one routine behind the
// spam action, blocking a sender and incoming mail that a filter marked.
#pragma once

#include <cstdint>
#include <span>

#include "store/sqlite.h"

namespace corvid {

// Moves each message to its account's Junk folder (the selectable folder with
// role "junk", else the one with role "trash"), in the given order, under
// one hold of the lock, which the caller must not hold. A server message of
// an IMAP account is queued as a "move" for the next replay and removed from
// the store at once (it comes back in Junk with that folder's next sync); a
// message of any other account, and a local-only copy in an IMAP folder
// (uid 0 or below, which the server does not hold), moves in the store.
// Gives the number of messages for which a move was made: a missing message,
// an account without either folder, and a message already in its target are
// left alone and not counted.
int64_t move_to_junk(Db &db, std::span<const int64_t> ids);

}  // namespace corvid
