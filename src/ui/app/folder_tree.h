// The display order of one account's folders, shared by the sidebar and the
// folder pickers, and the icon of a folder role. Pure: no store, no state.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "store/folders.h"

namespace corvid {

// The folders of `account_id`, copied from `folders` in depth-first display
// order: each folder directly after its parent and before its parent's next
// sibling. Siblings come by the user's `sort_order` (1 or more) first, then
// by role (Inbox, Drafts, Sent, Archive, plain folders, Junk, Trash, others),
// then by lower-cased name; equal keys keep their input order. A parent that
// is not listed counts as an unsorted plain folder. Folders with the role
// "all" or "flagged" are left out (their sub-folders are not).
std::vector<Folder> build_folder_tree(std::span<const Folder> folders, int64_t account_id);

// The icon-font code point shown for a folder of that role.
char32_t folder_role_icon(std::string_view role);

}  // namespace corvid
