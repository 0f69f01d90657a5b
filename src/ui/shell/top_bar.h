// The top bar (menu button, product name, offline mark, the search pill with
// its debounce, drag areas and window buttons), the sidebar panel body and
// the right-hand strip with the two pane toggles.
#pragma once

#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/menus.h"
#include "ui/shell/main_menu.h"

namespace corvid {

inline constexpr auto kSearchDebounce = std::chrono::milliseconds(280);

// The search pill's width on a bar `bar_width` wide: 0.34 of it, within 240..560.
float search_box_width(float bar_width);

// What the search box reported in one frame.
struct SearchBoxEvents {
    bool edited = false;   // the text changed
    bool enter = false;    // Enter left the box
    bool escape = false;   // Escape while the box had the focus
    bool cleared = false;  // the clear button was clicked
};

// The search's state machine for one frame: edits stamp the time, Enter,
// Escape and the clear button fire at once, and a pending search fires once
// more than 280 ms passed since the last edit. Returns the repaint delay a
// pending search needs (300 ms), or 0.
int search_step(App &app, const SearchBoxEvents &events, UiClock::time_point now);

// What the top bar keeps between frames: its menu button's opener and the
// search box's focus.
struct TopBarState : MenuOpener {
    bool box_active = false;  // the search box had the keyboard focus last frame
};

// What the top bar asks of the frame.
struct TopBarResult {
    int repaint_ms = 0;
    bool close = false;  // Exit was chosen in the menu
};

TopBarResult show_top_bar(App &app, TopBarState &state, MenuServices &menu, ImVec2 min, ImVec2 max,
                          UiClock::time_point now);
// What the sidebar keeps between frames: the rail's More menu.
struct SidebarState {
    MenuOpener more;
};
// What the sidebar asks of the frame.
struct SidebarResult {
    int repaint_ms = 0;     // 60 while an account's check spinner turns
    bool close = false;     // Exit was chosen in the rail's More menu
    bool grabbing = false;  // an account or folder is dragged: the grabbing hand
};
// The folder pane above the 44-point navigation rail, on the sidebar's fill.
SidebarResult show_sidebar_panel(App &app, SidebarState &state, MenuServices &menu, ImVec2 min, ImVec2 max,
                                 UiClock::time_point now);
// Returns the repaint delay an active AI run needs (300 ms), or 0.
int show_pane_toggles(App &app, ImVec2 min, ImVec2 max);

// The two toggles as choices: each opens its pane and closes the other one.
void toggle_ai_pane(App &app);
void toggle_sender_pane(App &app);

}  // namespace corvid
