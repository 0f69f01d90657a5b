// E-mail addresses and mailboxes as the compose window's recipient fields
// hold them: reading, checking and writing them as header text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mime/gmime_seam.h"

namespace corvid {

// An address with an optional display name.
struct Mailbox {
    std::string name;     // display name, unquoted; may be empty
    std::string address;  // local part "@" domain

    bool operator==(const Mailbox &) const = default;
};

// Checks a bare address ("user@host", optionally in angle brackets). The
// error is the reason: "Missing domain or user", "Unbalanced angle bracket",
// "Invalid email user", "Invalid email domain" or "Invalid input".
Result<std::string> parse_address(std::string_view text);
// Reads one mailbox: an address alone, an address in angle brackets, or a
// display name (plain or in double quotes) followed by the address in angle
// brackets. Names holding control characters (line breaks among them) are
// refused. The error is one of the reasons of parse_address.
Result<Mailbox> parse_mailbox(std::string_view text);

// Splits a recipient text at commas and semicolons outside double quotes (a
// backslash inside quotes escapes the character after it); each piece
// trimmed of white space, empty pieces left out.
std::vector<std::string> split_address_list(std::string_view text);
// Every piece of the recipient text that reads as a mailbox, in order;
// pieces that do not are left out.
std::vector<Mailbox> parse_mailbox_list(std::string_view text);
// The pieces of the recipient text that do not read as a mailbox, split by
// the same rule as parse_mailbox_list.
std::vector<std::string> invalid_addresses(std::string_view text);

// A mailbox as a recipient field holds it, the one form every window that
// fills a field writes: the bare address without a name, else the name and
// the address in angle brackets. A name holding a comma, a semicolon, a
// double quote or an angle bracket goes in double quotes, its quotes and
// backslashes escaped, so that parse_mailbox_list reads the same mailbox
// back; control characters in the name become blanks.
std::string written_mailbox(std::string_view name, std::string_view address);
// Every entry of an address header that has an address, written so and
// joined by ", ".
std::string written_mailboxes(const AddressList &list);
// The Cc of a reply to all: the entries of `to`, then those of `cc`, written
// so and joined by ", ", leaving out entries without an address, the own
// address, the reply's recipient `reply_to` and every address already taken
// (addresses compared ignoring ASCII letter case).
std::string reply_all_cc(const AddressList &to, const AddressList &cc, std::string_view own_address,
                         std::string_view reply_to);

// The mailbox as header text: the bare address, or the display name (as
// atoms, a quoted string or RFC 2047 encoded words) and the address in
// angle brackets.
std::string format_mailbox(const Mailbox &mailbox);
// A text as RFC 2047 encoded words (UTF-8, base64), each at most 75
// characters, separated by single blanks.
std::string encode_header_words(std::string_view text);

}  // namespace corvid
