// The data of one IMAP response as values: atoms, numbers, strings (quoted
// or literal), NIL and parenthesized lists. Pure parsing over the bytes the
// framer delimited; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvid {

struct ImapValue {
    enum class Kind { Atom, Number, String, Nil, List };
    Kind kind = Kind::Atom;
    // Atom: as written, a bracketed part included ("BODY[HEADER.FIELDS (TO)]<0>",
    // "\\Seen", "[UIDVALIDITY 3]"); Number: its digits; String: its bytes
    // with the quoting undone or the literal's bytes exactly; Nil: empty.
    std::string text;
    uint64_t number = 0;           // Number
    std::vector<ImapValue> items;  // List

    bool is_atom(std::string_view upper) const;  // an atom equal to `upper` in any letter case
    bool operator==(const ImapValue &) const = default;
};

// Lists nest no deeper than this, so a hostile response can't exhaust the stack.
inline constexpr size_t kMaxImapNesting = 64;

// The values of one whole response after its tag: for
// "* 1 FETCH (UID 5 BODY[] {3}\r\nabc)\r\n" the number 1, the atom FETCH and
// the list (UID 5 BODY[] "abc"). Fails (protocol, "malformed response") on
// an unclosed list or quoted string, a stray ")", a literal that the bytes
// do not hold, or lists nested deeper than kMaxImapNesting.
Result<std::vector<ImapValue>> parse_imap_values(std::string_view response);

}  // namespace corvid
