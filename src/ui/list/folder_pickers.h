// The Move-to folder pickers: every account with its folder tree, a click
// moving the chosen messages into that folder. The row menu's picker is
// plain; the toolbar's shows each folder's role icon and indents further.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/folders.h"

namespace corvid {

struct App;

// How a picker lays out a folder row.
struct PickerStyle {
    std::string_view indent;  // the blank run per nesting level
    bool role_icon = false;   // the role's icon and two blanks before the name
};
inline constexpr PickerStyle kRowMenuPicker{"   ", false};
inline constexpr PickerStyle kToolbarPicker{"     ", true};

// A folder row's label: one indent run per `delim` in its path, the role
// icon (toolbar picker), then the role's display name or the folder's name.
std::string picker_label(const Folder &folder, const PickerStyle &style);

// The picker for `ids`, drawn into the open menu: account headings and a
// button per selectable folder. A click takes the chosen rows out of the
// shown list, asks the engine to move them and closes the menu.
void show_folder_picker(App &app, const std::vector<int64_t> &ids, const PickerStyle &style);
// The row menu's "Move to" picker, in a scroll area at most 420 points high.
void show_move_to_menu(App &app, const std::vector<int64_t> &ids);
// The toolbar's Move picker, at least 240 points wide, in a scroll area at
// most 440 points high.
void show_move_list(App &app, const std::vector<int64_t> &ids);

}  // namespace corvid
