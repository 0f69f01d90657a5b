// The sending queue and stored drafts as the user interface reaches them:
// queueing a finished draft (after the undo delay or at a chosen time),
// taking a queued message back for editing, retrying and deleting outbox
// items, and the compose window's autosave and the discarding of drafts.
// The outbox sender picks the queued items up when they are due.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/engine.h"
#include "store/drafts.h"

namespace corvid {

// Queues `draft` for sending and returns at once: the message is built and
// stored by queue_message_job on the blocking pool. The draft's stored row
// is retired at once, so that an autosave still on its way cannot bring it
// back; a queueing that fails gives it back to the compose window.
void queue_message(Engine &engine, Draft draft, std::optional<int64_t> send_at = std::nullopt);

// The queueing itself, on the calling thread. Builds the message from the
// draft's sending account and stores it as a queued outbox item due at
// `send_at`, or after the undo delay when none is given (a time in the past
// is kept: the item is due at once). Then deletes the stored draft and counts
// each recipient 3 uses as a contact, and tells Queued (with the undo
// deadline, 0 for a chosen time) and FoldersChanged. With no sending account,
// a message that does not build (no recipient, an unreadable address or
// file) or an item that cannot be stored it tells Error and changes nothing:
// the stored draft stays.
void queue_message_job(const std::shared_ptr<EngineShared> &shared, Draft draft, std::optional<int64_t> send_at);

// Takes a queued or failed message back out of the outbox and tells
// OpenDraft with its draft; a message already being sent, sent or gone gives
// Info "The message has already been sent.", and one whose stored draft does
// not read stays in the outbox with an Error. Always then FoldersChanged.
void edit_queued_message(Engine &engine, int64_t outbox_id);
// Puts a failed item back into the queue, due now; any other item stays.
// Tells FoldersChanged.
void retry_outbox(Engine &engine, int64_t outbox_id);
// Removes an item in any state but "sending". Tells FoldersChanged.
void delete_outbox_item(Engine &engine, int64_t outbox_id);

// The autosave: stores the draft (a new row for id 0) and gives its id. A
// draft already queued or discarded is not written, and that is no failure:
// its id comes back unchanged. The store's error when the write failed.
// Tells nothing.
Result<int64_t> store_draft(Engine &engine, Draft draft);
// Discards a stored draft; a save of it still on its way is dropped. Tells
// FoldersChanged.
void delete_draft(Engine &engine, int64_t draft_id);

}  // namespace corvid
