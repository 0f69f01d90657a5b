// What the window's menus share: the rule that keeps an open menu's button
// from opening it again on the click that closes it, and a menu's plain
// button row.
#pragma once

#include <string>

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

// A plain button of a menu whose whole label is one text, in `colour`; its
// id comes from `id`. A click closes the menu (and the menus it opened from).
bool menu_button(const char *id, const std::string &label, Rgba colour);
// The style's text colour now in effect.
Rgba text_colour();

}  // namespace corvid
