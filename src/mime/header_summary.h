// The header summary of a raw message: what the store keeps for a message in
// its list row and its full-text row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime/gmime_seam.h"
#include "mime/message_fields.h"

namespace corvid {

// The message's fields as the store keeps them, and its addresses.
struct HeaderSummary : MessageFields {
    // (address, name) of From (first only), To and Cc, for contact counting.
    std::vector<std::pair<std::string, std::string>> addresses;
};

// Reads a raw message (a whole message or only its header block). Never fails:
// an unreadable message gives the placeholder summary.
HeaderSummary summarize_message(std::string_view raw);

// Collapses every run of white space (Unicode White_Space and U+200C) to one
// blank and drops it at both ends; stops once the result holds `max`
// characters or more (so it can end with max + 1 when a blank and a
// character were appended together).
std::string collapse_whitespace(std::string_view text, size_t max);

// An address header as one text: "Name <addr>" or the bare address, joined by
// ", ". Every entry's (address, name) pair is appended to `collected`. A
// missing header gives the empty text and collects nothing.
std::string format_address_list(const std::optional<AddressList> &list,
                                std::vector<std::pair<std::string, std::string>> &collected);

}  // namespace corvid
