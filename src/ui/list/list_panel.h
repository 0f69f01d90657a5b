// The centre panel: the list's header row (title, the AI list's back button,
// Sort, "Mark all as read", the selection count), the message list drawn
// with virtual scrolling under its date headings, the empty state, and the
// Outbox and Local drafts views in its place.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/app/app.h"
#include "ui/app/list_order.h"
#include "ui/kit/menus.h"

namespace corvid {

// What the panel keeps between frames: the Sort button's open state (the
// toolkit closes a popup on the press that would close it again) and the
// display list.
struct ListPanelState {
    MenuOpener sort_menu;
    DisplayListCache display;  // the display list, kept while its rows stay the same
};

// The title of the header row and the room (points) kept right of it.
struct ListTitle {
    std::string text;
    float reserve = 80;
    bool ai_list = false;  // a list chosen by the AI assistant: accent colour and the back button
};
ListTitle list_title(const App &app);

// Draws the panel's content into the current window (the list panel);
// returns the repaint delay it needs in ms, 0 for none.
int show_list_panel(App &app, ListPanelState &state);

// The header row's left part and, at its right, the list commands.
void show_search_header(App &app, ListPanelState &state);
void show_list_header(App &app, ListPanelState &state, float right, float centre_y);
// The Sort button's menu: the five orders; a change is saved and requested.
void show_sort_menu(App &app);

// The scrolling body: only the items that meet the viewport are visited;
// `target` is an item to bring into view, moving as little as needed.
void show_message_list(App &app, const DisplayList &list, std::optional<size_t> target);
// What stands in place of an empty list.
void show_empty_list(App &app);

}  // namespace corvid
