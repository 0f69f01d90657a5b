// The shown names of folder roles.
#include "store/folder_roles.h"

#include <array>

#include "base/text.h"

namespace corvid {

std::optional<std::string> role_display_name(std::string_view role) {
    struct Shown {
        std::string_view role, bg, en;
    };
    // A role without a row here has no fixed name, so a constant added to folder_role needs one
    // too.
    static constexpr std::array<Shown, 8> kShown{{
        {folder_role::kInbox, "Входящи", "Inbox"},
        {folder_role::kSent, "Изпратени", "Sent"},
        {folder_role::kDrafts, "Чернови", "Drafts"},
        {folder_role::kTrash, "Кошче", "Trash"},
        {folder_role::kJunk, "Спам", "Junk"},
        {folder_role::kArchive, "Архив", "Archive"},
        {folder_role::kFlagged, "Със звезда", "Starred"},
        {folder_role::kAll, "Цялата поща", "All Mail"},
    }};
    // The comparison is by exact bytes: "inbox" gives "Inbox" in English, while "INBOX" gives
    // none.
    for (const Shown &s : kShown) {
        if (s.role == role) return tr(s.bg, s.en);
    }
    return std::nullopt;
}

}  // namespace corvid
