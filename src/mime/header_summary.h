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

namespace corvid {

struct HeaderSummary {
    std::string msgid;             // last Message-ID identifier, no angle brackets
    std::string in_reply_to;       // first In-Reply-To identifier
    std::string subject;           // decoded Subject
    std::string from_name;         // display name of the first From address
    std::string from_addr;         // address of the first From address
    std::string to_list;           // To as one text
    std::string cc_list;           // Cc as one text
    std::string snippet;           // start of the text, white space collapsed
    std::string body_text;         // first 65,536 characters of the text
    std::string attachment_names;  // attachment file names joined by a blank
    // (address, name) of From (first only), To and Cc, for contact counting.
    std::vector<std::pair<std::string, std::string>> addresses;
    int64_t date = 0;      // Unix seconds (UTC); 0 when missing or unreadable
    int64_t priority = 3;  // 0-9 from X-Priority, else 1/5 from Importance, else 3
    bool has_att = false;  // at least one attachment has a file name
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
