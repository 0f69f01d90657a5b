// The toolbar above the list and the reader: New, Refresh, the reply group
// (Reply, Reply all, Forward), Mark, Archive, Snooze, Move and Delete, with
// their six drop-down menus.
#pragma once

#include <imgui.h>

#include <array>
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

// The widths the toolbar is planned from, in points.
struct ToolbarWidths {
    float lead = 0;                  // from the row's left edge to Refresh: 6, New with its arrow, 10
    std::array<float, 2> refresh{};  // Refresh with its label, and its icon alone
    bool spinner = false;            // accounts are checked: the spinner follows Refresh's chevron
    // Reply, Reply all, Forward, Mark, Archive, Snooze, Move, Delete: with
    // the label, and the icon alone.
    std::array<std::array<float, 2>, 8> group{};
};

// Where the toolbar's elements go in the row from `left` to `right`.
struct ToolbarPlan {
    float space = 0;    // added before Reply
    int icon_only = 0;  // labelled buttons drawn as their icon alone, counted from Delete back to Refresh
    int shown = 8;      // how many of Reply … Delete are drawn (only fewer when not even the icons fit)
    bool operator==(const ToolbarPlan &) const = default;
};

// The reply group goes where reply_group_space puts it when everything then
// fits left of `right`. Otherwise it moves left, down to 10 points after the
// Refresh group, until the buttons fit with their labels; where that is not
// enough, the buttons from the right show their icon alone, one by one; and
// where not even the icons fit, the buttons from the right are left out, so
// that none lies outside the row.
ToolbarPlan plan_toolbar(const ToolbarWidths &w, float left, float reader_start_x, float right);

// Refresh's hover text: "F5", or "F5 · last check HH:MM" after the newest
// finished pass of an account that is not local.
std::string last_check_text(const App &app);

// Whether any chosen message that is shown is unread (Mark then marks read).
bool any_chosen_unread(const App &app, const std::vector<int64_t> &chosen);

// Draws the toolbar into the row [min, max] and runs what was clicked.
ToolbarResult show_toolbar(App &app, ToolbarState &state, ImVec2 min, ImVec2 max);

}  // namespace corvid
