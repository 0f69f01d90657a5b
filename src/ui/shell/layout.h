// The main window's panels: their sizes, the limits of the two widths the
// user drags, and when a dragged width is written back to the settings.
#pragma once

#include <functional>
#include <optional>

#include <imgui.h>

#include "store/settings.h"

namespace corvid {

struct App;

inline constexpr float kTopBarHeight = 36, kToolbarHeight = 40, kToggleStripWidth = 40;
inline constexpr float kSidebarMin = 190, kSidebarMax = 420, kListMin = 280;

// The sidebar width a stored `left_w` opens with.
float sidebar_start_width(float left_w);
// M: the list panel's largest width, from the width still free when it is laid out.
float list_max_width(float free_width);
// The list width a stored `list_w` opens with, given M.
float list_start_width(float list_w, float max_width);

// The settings to store after the panels were laid out, or nothing when no
// width moved by more than 2 points or a pointer button is held. S and L are
// the sidebar's and the list's current widths, M the list's largest width; a
// list squeezed to M keeps its stored width.
std::optional<Settings> remembered_widths(const Settings &settings, float sidebar, float list, float max_width,
                                          bool button_held);

// The widths the panels hold while the program runs (the toolkit's memory).
struct PanelWidths {
    float sidebar = 0, list = 0, right = 0;  // 0: not laid out yet
    bool ai_right = false;                   // which pane `right` belongs to
};

// The bodies the panels are filled with, each given the panel's rectangle
// (screen points) and called inside the panel's own window. A slot left
// empty leaves its panel blank. The frame fills: top_bar, toolbar (the
// toolbar row), sidebar (folder pane and navigation rail), toggles, list
// (the centre panel). Filled by later work: ai (the AI panel's body), sender
// (the sender and correspondence pane's body), reader (the reading pane).
struct PanelBodies {
    std::function<void(ImVec2, ImVec2)> top_bar, toolbar, sidebar, toggles;
    std::function<void(ImVec2, ImVec2)> ai, sender, list, reader;
    std::function<void()> between;  // after the left panels and the strip, before the right pane
};

// Lays out and fills the panels of one frame (steps 13 to 15 of the frame).
void draw_main_panels(App &app, PanelWidths &widths, ImVec2 window_size, const PanelBodies &bodies = {});

}  // namespace corvid
