// The fields block of a compose window: From is the action bar's; here the
// To, Cc and Bcc rows with their address suggestions, the subject, the
// attachment chips with their size warning, the priority and the error line.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/contacts.h"
#include "ui/app/compose_state.h"
#include "ui/app/contact_folds.h"

namespace corvid {

// One compose window's fields as the block edits them.
struct ComposeFieldsTarget {
    uint64_t number = 0;  // the window's number; salts every widget id
    std::string &to;
    std::string &cc;
    std::string &bcc;
    std::string &subject;
    std::vector<std::string> &attachments;
    uint8_t &priority;
    bool &show_cc_bcc;
    bool &dirty;
    const std::string &error_text;
    const FoldedContacts &contacts;  // the suggestions' list
    ComposeFieldsState &state;
};

// Draws the block at the layout cursor, across the available width.
void show_compose_fields(ComposeFieldsTarget target);

// [SECTION] suggestion steps (public for tests and the benchmark)

// Most suggestions the pop-up shows.
inline constexpr size_t kMaxSuggestions = 8;
// The part of a recipient text that suggestions match: after its last comma
// or semicolon, trimmed and lower-cased.
std::string recipient_query(std::string_view text);
// The index of the first contact at or after `from` whose lower-cased address,
// or else name, contains `query` (already lower-cased); none past the end.
std::optional<size_t> next_contact_suggestion(const FoldedContacts &contacts, std::string_view query, size_t from);
// Up to kMaxSuggestions indexes of matching contacts, in list order; none
// for a query of fewer than 2 characters.
std::vector<size_t> contact_suggestions(const FoldedContacts &contacts, std::string_view query);
// The field's text after taking `contact`: what stood before the last comma
// or semicolon followed by ", ", then the contact as written_mailbox writes
// it and ", ".
std::string text_with_suggestion(std::string_view text, const Contact &contact);

// The text of an attachment chip for `path` of `bytes` (none: unreadable, 0 B).
std::string attachment_chip_text(std::string_view path, std::optional<uint64_t> bytes);
// The total above which the size warning shows: 20 MiB.
inline constexpr uint64_t kAttachmentWarnBytes = 20971520;

}  // namespace corvid
