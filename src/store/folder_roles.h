// Folder roles: the roles a folder plays as `folders.role` stores them, and
// the fixed name each role is shown by in the interface language (the
// sidebar, the companion's folder lists, the AI assistant's context). Pure:
// no store access, no state.
#pragma once

#include <optional>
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

// The fixed shown name of a role in the interface language; none for the
// empty role and any other text (the folder's own name is shown then).
std::optional<std::string> role_display_name(std::string_view role);

}  // namespace corvid
