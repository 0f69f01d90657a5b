// Outbox records: messages handed to the sender, from queued to sent.
//
// States: "queued" (waiting, due at send_at), "sending" (claimed by the
// sender), "sent", "error". The sender claims an item with
// claim_outbox_item, which succeeds for one caller only and never for an
// item that was recalled; recall_outbox_item gives the draft back only when
// it removed the item, so a message is never both sent and taken back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/sqlite.h"

namespace corvid {

// One due item for the sender.
struct OutboxJob {
    int64_t id = 0;
    int64_t account_id = 0;
    std::string raw;
    std::string env_from;
    std::string env_to;
    int64_t attempts = 0;
};

// One row of the Outbox view.
struct OutboxItem {
    int64_t id = 0;
    int64_t account_id = 0;
    std::string subject;
    std::string env_to;
    int64_t send_at = 0;
    std::string state;
    std::string error;
};

// Queues a message; the new item's id, none when it could not be stored.
std::optional<int64_t> enqueue_outbox(const DbLock &db, int64_t account_id, std::string_view raw,
                                      std::string_view env_from, std::string_view env_to, std::string_view subject,
                                      int64_t send_at, std::string_view draft);
// Queued items due now, earliest first, at most 20.
std::vector<OutboxJob> load_due_outbox(const DbLock &db);
// The same with the current Unix time given (the sender's clock).
std::vector<OutboxJob> load_due_outbox(const DbLock &db, int64_t now);
// Marks a queued item as being sent. True only when this call moved it from
// "queued" to "sending"; the sender sends nothing otherwise.
bool claim_outbox_item(const DbLock &db, int64_t id);
// The same, recording `owner` (the claiming process) with the claim, so that
// an item left in "sending" can be told from one being sent right now.
bool claim_outbox_item(const DbLock &db, int64_t id, std::string_view owner);
// Writes the item's state and error; "queued" counts one more attempt,
// "sent" records the time; `next_send_at` replaces send_at when given.
void set_outbox_state(const DbLock &db, int64_t id, std::string_view state, std::string_view error,
                      std::optional<int64_t> next_send_at);
// Puts `reason` on every queued item (state and attempts unchanged), the
// one that keeps them all waiting; the number of items whose error changed.
int64_t note_queued_outbox_reason(const DbLock &db, std::string_view reason);
// Takes `reason` off the queued items that carry it; the number changed.
int64_t clear_queued_outbox_reason(const DbLock &db, std::string_view reason);
// The error of an item whose send broke off where the server may already
// have taken it: "interrupted — may already have been sent".
std::string interrupted_send_text();
// At sender start: items left in "sending" by a sender that stopped move to
// "error" with interrupted_send_text(), instead of being sent again unseen.
// The number of items moved.
int64_t fail_interrupted_outbox(const DbLock &db);
// The same for the items whose claiming owner `owner_gone` says has gone
// (it is asked once per distinct owner; an item claimed without an owner
// gives it an empty text). Items of a live owner are left alone.
int64_t fail_interrupted_outbox(const DbLock &db, const std::function<bool(std::string_view owner)> &owner_gone);
// Every unsent item and the items sent within the last 7 days, latest
// send_at first, at most 500.
std::vector<OutboxItem> list_outbox(const DbLock &db);
// Puts an item in "error" back into the queue, due now.
void retry_outbox_item(const DbLock &db, int64_t id);
// The draft document of a queued or failed item, without taking it back;
// none when the item is in another state, gone, or cannot be read.
std::optional<std::string> outbox_item_draft(const DbLock &db, int64_t id);
// Takes a queued or failed item back: its draft document, none when the
// item was not removed (being sent, sent, gone, or a failure).
std::optional<std::string> recall_outbox_item(const DbLock &db, int64_t id);
// (id, raw) of the account's sent items not yet copied to the Sent folder,
// sent within the last `window_days` days, earliest first.
std::vector<std::pair<int64_t, std::string>> list_sent_to_copy(const DbLock &db, int64_t account_id,
                                                               int64_t window_days);
// Takes a sent item's copy step: true only for the one caller that moved
// `copied` from 0 to 1, so two runs never file the same copy twice.
bool claim_sent_copy(const DbLock &db, int64_t id);
// Items queued, being sent or failed.
int64_t count_pending_outbox(const DbLock &db);

}  // namespace corvid
