// The fields of one message that the reader fills, the store keeps and the
// message list shows, defined once: the header summary, the stored message
// record and the list row all hold these, so that a new column is added here
// and reaches every one of them.
#pragma once

#include <cstdint>
#include <string>

namespace corvid {

// What a row of the message list shows of a message's content.
struct ListedFields {
    std::string subject;    // decoded Subject
    std::string from_name;  // display name of the first From address
    std::string from_addr;  // address of the first From address
    std::string to_list;    // To as one text
    std::string snippet;    // start of the text, white space collapsed
    int64_t date = 0;       // Unix seconds (UTC); 0 when missing or unreadable
    int64_t priority = 3;   // 0-9 from X-Priority, else 1/5 from Importance, else 3
    bool has_att = false;   // at least one attachment has a file name

    bool operator==(const ListedFields &) const = default;
};

// Everything the store keeps of a message's content: the listed fields, the
// identifiers and Cc, and the texts only the full-text row holds.
struct MessageFields : ListedFields {
    std::string msgid;             // last Message-ID identifier, no angle brackets
    std::string in_reply_to;       // first In-Reply-To identifier
    std::string cc_list;           // Cc as one text
    std::string body_text;         // first 65,536 characters of the text (full-text row only)
    std::string attachment_names;  // attachment file names joined by a blank (full-text row only)

    bool operator==(const MessageFields &) const = default;
};

}  // namespace corvid
