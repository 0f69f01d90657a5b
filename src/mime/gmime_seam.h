// The one place that talks to GMime: parses raw bytes into a message and
// answers what the readers ask of it (decoded headers, address lists, dates,
// message ids, the leaf parts with their decoded contents, and the text-body,
// HTML-body and attachment lists). No GMime type leaves this module.
//
// The three part lists follow the JMAP body-structure rules (RFC 8621 4.1.4),
// with one change: an inline image, sound or video also always joins the
// attachment list, because the reader shows only the first body part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// One entry of an address header (groups flattened into their members).
struct MailAddress {
    std::string name;  // display name, decoded; empty without one
    std::string addr;  // e-mail address; empty without one

    bool operator==(const MailAddress &) const = default;
};
using AddressList = std::vector<MailAddress>;

// One leaf part of the message tree (multipart containers are not listed;
// an attached message is one part and is not descended into).
struct MimePart {
    std::string type;              // media type as written ("image"); empty without Content-Type
    std::string subtype;           // media subtype as written ("png")
    std::string content_id;        // Content-ID as the parser gives it; empty without one
    std::optional<std::string> name;  // Content-Disposition filename, else Content-Type name
    bool inline_mark = false;      // marked inline, or referenced by Content-ID without a disposition
    bool embedded_message = false;  // expanded into a message of its own (message/rfc822 ...)
    // "type/subtype" lower-cased, with the parser's default when the header is missing.
    std::string effective_type;

    // "type/subtype" as written; empty without a Content-Type header.
    std::string content_type() const;
};

class MimeMessage {
public:
    // Parses raw bytes; nullptr when they do not form a message.
    static std::unique_ptr<MimeMessage> parse(std::string_view raw);
    ~MimeMessage();
    MimeMessage(const MimeMessage &) = delete;
    MimeMessage &operator=(const MimeMessage &) = delete;

    // The decoded value of the last top-level header with this name (ASCII
    // case ignored), unfolded; nullopt when there is none.
    std::optional<std::string> header(std::string_view name) const;
    // The raw value of every top-level header with this name, in order,
    // without the final line break (bytes as they are; may be invalid UTF-8).
    std::vector<std::string> raw_headers(std::string_view name) const;
    // The address list of the last such header; nullopt when there is none.
    std::optional<AddressList> addresses(std::string_view name) const;
    // The last such header as Unix seconds (UTC); nullopt when missing or unreadable.
    std::optional<int64_t> date(std::string_view name) const;
    // The message identifiers of the last such header, without angle brackets.
    std::vector<std::string> message_ids(std::string_view name) const;
    // The Message-ID: the last identifier the header holds; empty when missing.
    std::string message_id() const;
    // The charset the message declares for its text: the charset parameter of
    // its Content-Type, else that of its first text part; empty when neither
    // names one. Raw 8-bit header text is read in it (see header_text_to_utf8).
    const std::string &declared_charset() const { return declared_charset_; }

    const std::vector<MimePart> &parts() const { return parts_; }
    const std::vector<size_t> &text_body() const { return text_body_; }
    const std::vector<size_t> &html_body() const { return html_body_; }
    const std::vector<size_t> &attachments() const { return attachments_; }

    // Text of a body part: a text/plain part decoded to UTF-8, a text/html part
    // rendered as text; nullopt for any other kind of part.
    std::optional<std::string> part_text(size_t index) const;
    // HTML of a body part: a text/html part decoded to UTF-8, a text/plain part
    // converted to HTML; nullopt for any other kind of part.
    std::optional<std::string> part_html(size_t index) const;
    // The part's contents with the transfer encoding undone (an attached
    // message: its bytes as written).
    std::string part_content(size_t index) const;
    // Where an attached message stands in `raw` (the bytes this message was
    // parsed from): its first header up to the line end before the enclosing
    // boundary. Nullopt when the part is no such message or its place is unknown.
    std::optional<std::string_view> embedded_bytes(size_t index, std::string_view raw) const;
    // The number of bytes part_content would give, without keeping them.
    uint64_t part_size(size_t index) const;
    // Subject of an attached message the parser expanded; nullopt otherwise.
    std::optional<std::string> embedded_subject(size_t index) const;

    struct Impl;

private:
    MimeMessage() = default;
    std::optional<std::string> decoded_text(size_t index) const;
    std::unique_ptr<Impl> impl_;
    std::vector<MimePart> parts_;
    std::vector<size_t> text_body_, html_body_, attachments_;
    std::string declared_charset_;
};

// Bytes of a text in `charset` (null or empty when none is declared) as
// UTF-8. Text declared UTF-8 keeps its valid sequences and the rest become
// U+FFFD; a known charset is converted; undeclared, ASCII-declared or
// unknown-charset text stays as it is when it is valid UTF-8 and is otherwise
// read as windows-1251, the charset of most unlabelled Cyrillic mail.
std::string text_to_utf8(std::string_view bytes, const char *charset);

// Raw 8-bit header text (outside any encoded word) as UTF-8. Valid UTF-8
// stays as it is. Otherwise the text is read in `declared`, the charset the
// message names for itself, when that charset is a superset of ASCII and
// reads every byte of the text; failing that, each invalid sequence becomes
// U+FFFD. A guessed charset is never used: a wrong guess turns "£80m" or a
// Korean subject into plausible-looking Cyrillic that nothing can undo.
std::string header_text_to_utf8(std::string_view bytes, std::string_view declared);

// The decoded Subject of bytes read as a message of their own (an attached
// header block); nullopt when they are no message or have no Subject.
std::optional<std::string> subject_of_bytes(std::string_view raw);

}  // namespace corvid
