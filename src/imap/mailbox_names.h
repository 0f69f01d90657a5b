// Mailbox names and folder roles: the modified UTF-7 that IMAP servers name
// mailboxes in (both ways), the role a folder plays (from the server's
// special-use marks or from its name), and the shown name of each role. Pure
// functions: no network, no store, no state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvid {

// The folder roles as stored in `folders.role`; the empty text is no role.
namespace folder_role {
inline constexpr std::string_view kInbox = "inbox";
inline constexpr std::string_view kDrafts = "drafts";
inline constexpr std::string_view kSent = "sent";
inline constexpr std::string_view kArchive = "archive";
inline constexpr std::string_view kJunk = "junk";
inline constexpr std::string_view kTrash = "trash";
inline constexpr std::string_view kAll = "all";
inline constexpr std::string_view kFlagged = "flagged";
}  // namespace folder_role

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

// The fixed shown name of a role in the interface language; none for the
// empty role and any other text (the folder's own name is shown then).
std::optional<std::string> role_display_name(std::string_view role);

}  // namespace corvid
