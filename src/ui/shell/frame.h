// The per-frame update of the main window: the steps of one frame in their
// order, the first-frame start-up and the delayed reloads.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "platform/desktop_commands.h"
#include "ui/app/app.h"
#include "ui/compose/compose_window.h"
#include "ui/kit/child_windows.h"
#include "ui/kit/emoji.h"
#include "ui/kit/theme.h"
#include "ui/list/list_panel.h"
#include "ui/list/toolbar.h"
#include "ui/shell/layout.h"
#include "ui/shell/shot.h"
#include "ui/shell/top_bar.h"

namespace corvid {

// What the window shell reports to a frame.
struct FrameInput {
    UiClock::time_point now;
    ImVec2 size{1360, 840};
    bool close_requested = false;
    bool maximized = false;
    std::vector<std::filesystem::path> dropped;
    bool ipc_woken = false;        // the watch saw ipc.txt appear
    float pixels_per_point = 1;    // drawable pixels per window point
    ShotEnv shot;  // the screenshot variables of this frame
};

// What a frame asks of the window shell.
struct FrameOutput {
    std::optional<std::string> title;   // a new window title
    int repaint_after_ms = 0;           // 0: no timed repaint
    bool close = false;                 // end the window loop
    bool hide = false;                  // hide the main window
    bool maximize = false;
    bool log_position = false;          // write the "max-test" line
    bool capture_final = false;         // capture this frame's pixels for the screenshot
    bool capture_window = false;        // the system's capture of the shown window to CORVID_SHOT_WIN
    bool raise = false;                 // show, restore and raise the main window
    bool embed_children = false;        // child windows drawn inside the main one
    bool zoom_changed = false;          // rebuild the fonts for the new zoom before the next frame
    bool grabbing = false;              // an account or folder row is dragged
};

// What the frame keeps for itself between frames.
struct FrameState {
    PanelWidths widths;
    ShotState shot;
    ThemeState theme;
    TopBarState top_bar;
    ListPanelState list_panel;
    ToolbarState toolbar;
    SaveDialog *save_dialog = nullptr;       // every save dialog (backups, exports)
    OpenFilesDialog *open_dialog = nullptr;  // every open dialog (imports, restore)
    SidebarState sidebar;
    ChildWindows *children = nullptr;   // native child windows; none: drawn inside the main window
    // What the compose windows draw and ask with. The window program's
    // glyph cache and logo are made on the first compose frame (with a GL
    // context only); tests may set the services themselves.
    ComposeServices compose;
    std::unique_ptr<EmojiGlyphs> emoji;
    bool compose_assets_made = false;
};

// Runs one frame inside an ImGui frame (between NewFrame and Render).
FrameOutput update_frame(App &app, FrameState &state, const FrameInput &in);

// Step 3 for one engine event: change events mark data stale; the sidebar's
// data and the shown list's rows (of the current request only) are kept.
void take_event(App &app, EngineEvent event, UiClock::time_point now = UiClock::now());
// Steps 7 and 8: the delayed sidebar and list reloads, at most every 250 ms.
// Returns true when a flag still waits (the frame repaints after 260 ms).
bool serve_reloads(App &app, UiClock::time_point now);
// The window title for an unread count.
std::string window_title(int64_t unread);
// Step 16: a compose window for the regular files among `dropped`.
void take_dropped_files(App &app, const std::vector<std::filesystem::path> &dropped);

}  // namespace corvid
