// What the window's menus share: the rule that keeps an open menu's button
// from opening it again on the click that closes it, the look of a menu's
// pop-up, and the one way every menu draws its rows.
//
// A menu is one column of rows as wide as its widest row, every row the same
// height with its label in the same text size. Where any row of a menu has an
// icon, every row of it keeps the icon column, so all labels start at one x;
// a row that opens a submenu looks like the others, with an arrow at its
// right end.
//
//   if (menu_row("##archive", tr("Архивирай", "Archive"), {.icon = 0xE7B8})) archive();
//   if (begin_submenu_row("##category", tr("Категория", "Category"))) {
//       show_category_menu(app, ids);
//       end_submenu_row();
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/theme.h"

namespace corvid {

// What a menu's opener keeps between frames.
struct MenuOpener {
    bool menu_was_open = false;     // the menu popup was open at the end of the last frame
    bool press_while_open = false;  // the current press on the button began with the menu open
};

// Whether a click on a menu's button opens the menu: not when the press that
// made it began while the menu was open (the toolkit closes a popup on the
// press, before the button sees its click).
bool menu_button_opens(bool pressed_now, bool clicked, MenuOpener &state);

// [SECTION] the pop-up
// Every menu pop-up has the same padding and spacing, whatever the panel that
// opens it uses for its own items (the message list packs its rows without
// either): held from before the pop-up begins, which reads the padding, until
// after it ends.
struct ScopedMenuStyle {
    ScopedMenuStyle();
    ~ScopedMenuStyle();
    ScopedMenuStyle(const ScopedMenuStyle &) = delete;
    ScopedMenuStyle &operator=(const ScopedMenuStyle &) = delete;
};

// [SECTION] rows
inline constexpr float kMenuRowHeight = 26;   // every row of every menu
inline constexpr float kMenuTextSize = 13.5f; // labels and shortcut texts
inline constexpr float kMenuIconSize = 14;

// How one row looks besides its label.
struct MenuRowLook {
    char32_t icon = 0;          // drawn centred in the icon column; 0: none
    bool icon_column = true;    // the menu keeps an icon column (false: no row of it has an icon)
    std::string_view shortcut;  // right-aligned in the muted colour; empty: none
    bool enabled = true;        // a disabled row is dimmed and takes no input
    std::optional<Rgba> colour; // the icon's and the label's; none: the look's text colour
    float min_width = 0;
};

// One row of the menu being drawn: the full width of the menu, at least as
// wide as its own texts; `id` gives its identity. A click (primary button,
// no drag) closes the menu and every menu it opened from, and returns true.
// The drawn-text log gets the label with the icon beside it.
bool menu_row(const char *id, std::string_view label, const MenuRowLook &look = {});

// The width a row of `label` takes at the least: its label, icon column and
// shortcut text with the row's padding, in whole points.
float menu_row_width(std::string_view label, const MenuRowLook &look = {});

// A row that opens a submenu to its side (by the toolkit's rules for nested
// menus: on hover or click), drawn like menu_row with an arrow at its right
// end; `id` gives its identity and the submenu's. True while the submenu is
// open: draw its rows, then call end_submenu_row().
bool begin_submenu_row(const char *id, std::string_view label, char32_t icon = 0, bool icon_column = true);
void end_submenu_row();

// The entry of the main menu and the menus built like it: a row with an icon,
// the label and the shortcut text, at least 220 points wide. A click closes
// the menu that holds it and returns true.
bool show_menu_entry(char32_t icon, std::string_view label, std::string_view shortcut, bool enabled);

// Escape pressed in this frame closes every open menu, dropdown and picker
// of the current window (the pop-ups above the topmost modal dialog, which
// keeps its own rule). Called once a frame before anything is drawn; true
// when it closed one, so that the key does nothing else.
bool close_menus_on_escape();

// The style's text colour now in effect.
Rgba text_colour();

}  // namespace corvid
