// The display model of one message: what the reader pane shows and what the
// companion prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mime/gmime_seam.h"
#include "mime/links.h"

namespace corvid {

struct AttachmentInfo {
    std::string name;   // file name as decoded, or a generated one; not yet safe for the file system
    std::string mime;   // "type/subtype"; empty without a content type
    uint64_t index = 0;  // position in the message's attachment list (the extraction number)
    uint64_t size = 0;   // decoded size in bytes
};

struct MessageView {
    std::string subject;
    std::string from;       // formatted From list
    std::string from_addr;  // address of the first From entry
    std::string reply_to;   // address of the first Reply-To entry
    std::string to;
    std::string cc;
    // The From, To and Cc entries as parsed, names decoded: what recipient
    // fields are filled from (the texts above are for showing).
    AddressList from_mailboxes, to_mailboxes, cc_mailboxes;
    std::string text;       // plain-text body
    std::string html;       // HTML body with inline images as data: URIs; empty unless has_html
    std::vector<AttachmentInfo> attachments;
    std::string headers;    // the raw header block
    std::string authentication;
    std::vector<std::string> warnings;
    std::vector<MessageLink> links;
    std::string message_id;
    std::string references;  // "<id1> <id2>"
    std::string receipt_to;  // the read-receipt request
    std::string report;      // summary of a receipt or delivery report
    int64_t id = 0;
    int64_t account_id = 0;
    int64_t folder_id = 0;
    int64_t date = 0;
    uint64_t remote_images = 0;
    bool has_html = false;
    bool report_read = false;
};

// Largest decoded picture that is embedded into the HTML as a data: URI.
inline constexpr uint64_t kMaxInlineImageBytes = 3'000'000;
// Largest total of decoded picture bytes embedded into one view, each
// reference counted: a message cannot make one view grow without bound by
// referring to its pictures many times.
inline constexpr uint64_t kMaxInlineImageBytesPerView = 20'000'000;

// The display model of a raw message. Never fails: bytes that do not form a
// message give a view whose text is the raw input.
MessageView parse_message_view(std::string_view raw, int64_t id, int64_t account_id, int64_t folder_id);

// The header block of a raw message (up to the first empty line; the first
// 65,536 bytes when there is none), as UTF-8.
std::string header_block_text(std::string_view raw);

}  // namespace corvid
