// Mailbox names and folder roles: the modified UTF-7 that IMAP servers name
// mailboxes in (both ways) and the role a folder plays (from the server's
// special-use marks or from its name; the roles and their shown names are
// the store's, store/folder_roles.h). Pure functions: no network, no store,
// no state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/folder_roles.h"

namespace corvid {

// A mailbox name as the server sent it, decoded from modified UTF-7 to
// UTF-8. Never fails: a "&" without a closing "-", or a run that is not
// valid base64 (or leaves bits that are not zero), is kept as written; broken
// UTF-16 becomes U+FFFD. Bytes outside the runs are copied, except bytes
// that are not UTF-8, which become U+FFFD so that the result is always text.
std::string decode_mailbox_name(std::string_view name);

// A UTF-8 name encoded to modified UTF-7, as IMAP commands carry it.
std::string encode_mailbox_name(std::string_view name);

// The role of a listed folder, or the empty text. `attributes` are the LIST
// answer's mailbox attributes in the server's order (for example "\Sent");
// `delimiter` is the hierarchy delimiter (empty when the server gave none).
// The first special-use mark wins; otherwise the path "INBOX" in any letter
// case is the inbox; otherwise a folder at the top level, or directly below
// INBOX, gets a role from its decoded, lower-cased name in either language.
std::string_view detect_folder_role(std::span<const std::string> attributes, std::string_view path,
                                    std::string_view delimiter);

}  // namespace corvid
