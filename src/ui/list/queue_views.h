// The centre panel's two other faces: the Outbox view (messages waiting,
// scheduled, failed or sent in the last 7 days, with Delete, Edit and Retry)
// and the Local drafts view (stored drafts with Open and Delete).
#pragma once

#include <cstdint>
#include <string>

#include "store/drafts.h"
#include "store/outbox.h"
#include "ui/kit/theme.h"

namespace corvid {

struct App;

// An outbox item's state in words and its colour, at the present `now`.
struct OutboxStateText {
    std::string text;
    Rgba colour;
};
OutboxStateText outbox_state_text(const OutboxItem &item, int64_t now);

// Draws the Outbox view into the centre panel and runs its buttons.
void show_outbox_view(App &app);
// Draws the Local drafts view into the centre panel and runs its buttons.
void show_drafts_view(App &app);

// Deletes a stored draft. A compose window that holds it keeps its text and
// forgets the id, so that its next save stores the text anew.
void delete_local_draft(App &app, int64_t draft_id);

}  // namespace corvid
