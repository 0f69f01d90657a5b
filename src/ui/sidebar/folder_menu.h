// The right-click menu of a folder row: read marks, favourite, older mail,
// sub-folder, rename, delete, empty, MBOX export and EML import.
#pragma once

#include <string>

#include "store/folders.h"
#include "ui/app/app.h"
#include "ui/app/desktop_port.h"
#include "ui/sidebar/sidebar_rows.h"

namespace corvid {

// The name a folder is shown by: its role's fixed name, else its own name.
std::string folder_display_name(const Folder &folder);
// The file name the MBOX export offers: the display name made safe, ".mbox".
std::string mbox_export_name(const Folder &folder);

// Opens the menu on a right-click on `row` and draws it while it is open.
void show_folder_context_menu(SidebarFrame &f, const RowResponse &row, const Folder &folder);
// The entries for `folder` (by its role, favourite mark and whether its
// account is IMAP); runs the chosen one and closes the menu.
void show_folder_menu_items(App &app, MenuServices &menu, const Folder &folder, bool imap);

}  // namespace corvid
