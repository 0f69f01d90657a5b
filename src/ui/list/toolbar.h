// The toolbar above the list and the reader: New, Refresh, the reply group
// (Reply, Reply all, Forward), Mark, Archive, Snooze, Move and Delete, with
// their six drop-down menus.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/app/app.h"
#include "ui/kit/menus.h"

namespace corvid {

// The open state of the six menus' openers (the toolkit closes a popup on the
// press that would otherwise reopen it on its release).
struct ToolbarState {
    MenuOpener new_menu, refresh_menu, forward_menu, mark_menu, snooze_menu, move_menu;
};

// What one frame of the toolbar asks of the frame.
struct ToolbarResult {
    ShortcutOutcome actions;  // Reply, Reply all, Forward clicked: served as their keys are
    int repaint_ms = 0;       // the spinner turns while accounts are checked
};

// The space added before Reply when the next element would go at `c`: the
// reply group starts at `reader_start_x` unless less than 800 points would be
// left to `right`, never closer than 10 points to the Refresh group; only a
// space between 0 and 900 points is added, rounded to 1/32 point; else 0.
float reply_group_space(float c, float reader_start_x, float right);

// Refresh's hover text: "F5", or "F5 · last check HH:MM" after the newest
// finished pass of an account that is not local.
std::string last_check_text(const App &app);

// Whether any chosen message that is shown is unread (Mark then marks read).
bool any_chosen_unread(const App &app, const std::vector<int64_t> &chosen);

// Draws the toolbar into the row [min, max] and runs what was clicked.
ToolbarResult show_toolbar(App &app, ToolbarState &state, ImVec2 min, ImVec2 max);

}  // namespace corvid
