// The main menu: the program-wide commands behind the top bar's menu button
// and the navigation rail's More button, with the Help submenu.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/desktop_commands.h"
#include "ui/app/app.h"

namespace corvid {

// The menu's chosen entries.
enum class MenuItem : uint8_t {
    Print, Backup, ImportExport, Settings, Accounts, AddAccount, Contacts, Statistics, Ai, View, Mail, Help, Exit,
    Shortcuts, About,
};

// One row of the menu as drawn: its icon, both labels and its shortcut hint.
struct MenuEntryText {
    MenuItem item;
    char32_t icon;
    const char *bulgarian;
    const char *english;
    const char *shortcut;  // empty: none
    bool submenu;
};
// The thirteen rows in order (separators after rows 3, 9 and 12).
const std::array<MenuEntryText, 13> &main_menu_entries();
// The Help submenu's two rows.
const std::array<MenuEntryText, 2> &help_menu_entries();
// Whether a row can be chosen now ("Print…" only while a message is open).
bool menu_entry_enabled(const App &app, MenuItem item);

// The backup file name proposed for the local date of `now`.
std::string backup_file_name(std::time_t now);

// Carries out a chosen entry. Returns true when the main window is to close (Exit).
bool run_menu_item(App &app, MenuItem item, MenuServices &services);

// Draws the menu into the open popup; returns true when the window is to close.
bool show_main_menu(App &app, MenuServices &services);

}  // namespace corvid
