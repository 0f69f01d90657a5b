// The sidebar's folder pane: the "Mail" heading, Favorites, every account
// with its folder tree, "Add account", and the floating label of a dragged
// account or folder. (The navigation rail below it opens the main menu: the
// shell draws it, top_bar.h.)
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "store/folders.h"
#include "ui/sidebar/sidebar_rows.h"

namespace corvid {

// The indent of a folder at the depth its path gives (the count of its
// delimiter, none when it is empty): 18 + 14 per level, at most 6 levels.
float folder_indent(const Folder &folder);
// The text of the floating label of a dragged folder: its icon, two blanks
// and its shown name.
std::string folder_drag_label(const Folder &folder);

// The pane in the area [min, max]. Returns true while it shows a dragged
// account's or folder's label (the pointer then is the grabbing hand).
bool show_folder_pane(SidebarFrame &f, ImVec2 min, ImVec2 max);
// The scroll area's contents.
void show_folder_tree(SidebarFrame &f);

}  // namespace corvid
