// The keyboard focus of a window: the toolkit's keyboard navigation switched
// on, Tab and Shift+Tab through the window's own order of stops, Enter as a
// second activation key, and the focus ring.
//
// The toolkit version the window is built with moves its focus with the
// arrow keys (within one of its windows) and activates the focused item with
// Space; Tab reaches only text fields, and only inside the toolkit window
// that holds the focus. The main window is made of many toolkit windows (top
// bar, sidebar, list, reader), so Tab follows an order of its own instead:
// every item drawn as a stop (tab_stop) in one frame, in drawing order. Tab
// moves the focus to the stop after the focused item, Shift+Tab to the one
// before, both wrapping round; from no stop, Tab goes to the first and
// Shift+Tab to the last. A stop that is a text field starts taking typed
// text. Tab walks the order while the focus is in a toolkit window that drew
// stops or joined the order (a panel of the main window), unless a text field
// that is no stop is being typed into; elsewhere (a dialog with its fields, a
// menu, such a field) Tab is left to the toolkit, which moves between the
// window's text fields as before.
//
// In the main window the list's Up and Down and the Escape of its shortcut
// table are never navigation moves (Escape still closes an open menu); a text
// field being typed into keeps all four arrows in every window. Ctrl+Tab stays
// unused everywhere. Enter activates the focused item as Space does, while no
// text field has the keyboard.
//
// Items drawn by the window itself (an invisible button and a draw list)
// show the ring with focus_ring; the ring shows only while the user moves the
// focus with the keyboard (the toolkit hides it at the next pointer press).
//
//   use_keyboard_navigation({.list_keys = true});   // once, after the context is made
//   ImGui::InvisibleButton("##row", size);
//   tab_stop();
//   ... paint ...
//   focus_ring(rect);
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace corvid {

struct KeyboardNavigation {
    // Up, Down and Escape belong to the window's own shortcuts (the main window).
    bool list_keys = false;
};

// Switches the toolkit's keyboard navigation on for the current context with
// the rules above; the context's state goes when the context is destroyed.
void use_keyboard_navigation(const KeyboardNavigation &options);

// Makes the current toolkit window part of the Tab order's area, also when it
// draws no stops (a panel, a panel's edge): Tab pressed while it holds the
// focus walks the order.
void tab_order_window();

// Makes the item submitted last a stop of the current frame's Tab order (a
// disabled item is none). Nothing in a context without keyboard navigation.
void tab_stop();
// The same for an item submitted earlier in this frame, in the current window.
void tab_stop(ImGuiID id, const ImRect &rect);

// Whether the item submitted last holds the keyboard focus while the user
// moves it with the keyboard (the ring is shown).
bool item_keyboard_focused();
// Whether any item shows the ring in this context.
bool keyboard_focus_shown();

// The ring inside `rect`, when item_keyboard_focused(); recorded in the
// drawn-text log as the frame's focus ring.
void focus_ring(const ImRect &rect, float rounding = 0);
// The same whether or not the last item has the focus (for a widget of two
// items that paints after both).
void paint_focus_ring(const ImRect &rect, float rounding = 0);
// Where a ring goes around a button rather than inside it: 3 points out, on
// the panel's colour whatever the button's fill.
ImRect ring_around(const ImRect &rect);

// Moves the focus to the item `id` of the current window at `rect`, keeping
// whether the ring shows (for a focus that follows the list's selection).
void move_keyboard_focus(ImGuiID id, const ImRect &rect);

}  // namespace corvid
