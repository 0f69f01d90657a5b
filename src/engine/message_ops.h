// The user's operations on stored messages: the seen, flagged and answered
// marks, the purely local columns, moves, deletion, marking a folder read and
// emptying a folder. Each changes the store at once on the caller's thread
// and queues the matching server change of an IMAP message for the replay;
// none waits for the network, and results reach the user interface only as
// events.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/engine.h"

namespace corvid {

// Sets (on) or clears a mark of every message: `kind` "seen" or "flag", any
// other kind the answered mark. Server messages of IMAP accounts get a queued
// operation of that kind, and their accounts an immediate flush.
void set_messages_flag(Engine &engine, std::span<const int64_t> ids, std::string_view kind, bool on);
// Writes one local column of every message (pinned, category, priority,
// snooze_until; other names change nothing). Nothing goes to a server.
void set_messages_column(Engine &engine, std::span<const int64_t> ids, std::string_view column, int64_t value);
// Moves the messages into folder `target_folder_id`. Within an IMAP account a
// server message is queued as a move and its row removed (it comes back under
// its new uid with the target's next sync); local mail, and local-only copies
// in server folders, move in the store. Messages of other accounts are handed
// to the move between accounts. A missing target changes nothing.
void move_messages(Engine &engine, std::span<const int64_t> ids, int64_t target_folder_id);
// The same for a task on the engine's runtime, which holds the engine's parts
// rather than the front end's handle.
void move_messages(const std::shared_ptr<EngineShared> &shared, const std::shared_ptr<WorkerMap> &workers,
                   Runtime &runtime, std::span<const int64_t> ids, int64_t target_folder_id);
// Deletes the messages: to the account's Trash folder, or for good when
// `permanently` is set, the message already is in Trash, or an IMAP account
// has no Trash folder.
void delete_messages(Engine &engine, std::span<const int64_t> ids, bool permanently);
// Marks every unread message of the folder seen.
void mark_folder_read(Engine &engine, int64_t folder_id);
// Deletes every message of the folder for good.
void empty_folder(Engine &engine, int64_t folder_id);

}  // namespace corvid
