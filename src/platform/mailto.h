// Reading a "mailto:" URL into the fields of a new message.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// What a mailto URL gives; each field empty when the URL does not give it.
struct MailtoRequest {
    std::string to, cc, bcc, subject, body;
    bool operator==(const MailtoRequest &) const = default;
};

// Removes every leading "mailto:" (any letter case) and reads the address
// part and the query (to, cc, bcc, subject, body; other keys ignored).
// Control characters in to, cc, bcc and subject become blanks; the body keeps
// its line breaks, each CR LF and each lone CR made a line feed, and loses
// NUL bytes.
MailtoRequest parse_mailto(std::string_view url);
// "%XX" escapes and "+" as a blank; other bytes as written; the result is
// UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace corvid
