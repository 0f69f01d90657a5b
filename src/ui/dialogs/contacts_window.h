// The contacts window (search, the card editor, one row per contact with its
// actions) and the correspondence window (the messages exchanged with one
// address). Both are drawn by the dialogs host inside its frames.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.h"

namespace corvid {

// The most rows the contacts list builds in a frame.
inline constexpr size_t kMaxContactRows = 500;

// Whether the contact's lower-cased address, name or company holds
// `lowered_search` (already lower-cased); an empty search matches. The
// phone and the note are not searched; nothing is trimmed.
bool contact_matches(const FoldedContact &contact, std::string_view lowered_search);
// The contacts matching `search` (lower-cased here), in list order, at most `limit`.
std::vector<const Contact *> matching_contacts(const FoldedContacts &contacts, std::string_view search,
                                               size_t limit = kMaxContactRows);
// The new message the Email button opens for a contact: the first account
// that can send (0 when none), the contact as "Name <address>" (the bare
// address without a name) and that account's signature below "-- ".
Draft contact_draft(const App &app, const Contact &contact);

// The contacts window's contents.
void contacts_window(App &app);

// The correspondence window's contents for `address`; the id of a subject
// clicked in this frame.
std::optional<int64_t> correspondence_window(App &app, const std::string &address,
                                             const std::vector<HistoryEntry> &entries);

}  // namespace corvid
