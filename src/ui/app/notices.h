// Notices (toasts) in the lower left corner and the undo-send bar at the
// bottom centre: adding, expiry, the count-down and drawing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "platform/desktop_commands.h"
#include "ui/app/app.h"

namespace corvid {

// Where the notice column starts: 16 points from the left edge, its bottom
// 56 points above the window's bottom; 420 points wide.
inline constexpr float kNoticeLeft = 16, kNoticeBottom = 56, kNoticeWidth = 420;

// Adds a notice stamped `now`; a fifth one pushes out the oldest.
void push_toast(App &app, std::string text, bool is_error, UiClock::time_point now = UiClock::now());
void push_toast_text(App &app, std::string_view text, bool is_error, UiClock::time_point now = UiClock::now());
// Drops the notices whose whole seconds shown reached 4 (9 for an error); a
// notice stamped in the future stays.
void expire_toasts(App &app, UiClock::time_point now);

// The path chosen in a save dialog; none when the user cancelled. A dialog
// that could not be shown is said in a red notice, never taken for a cancel.
// The folder the user picks, or none when cancelled or no dialog is set; a
// dialog that could not be shown is said in a red notice.
std::optional<std::filesystem::path> ask_folder(App &app);
std::optional<std::filesystem::path> ask_save_path(App &app, SaveDialog &dialog, const SaveFileRequest &request);

// The seconds left on the undo-send bar at Unix time `now_unix`; none (and
// `undo_send` cleared) once the deadline has passed or when there is no bar.
std::optional<int64_t> undo_seconds_left(App &app, int64_t now_unix);
// The bar's label: the clock glyph, "Sending in", the seconds and "s".
std::string undo_label(int64_t seconds);
// "Undo": takes the message back and clears the bar.
void undo_send_now(App &app);

// Draws the undo-send bar and the notices over everything else; returns the
// repaint delay they need (500 ms, or 0 when neither is shown).
int draw_overlays(App &app, ImVec2 window_size, int64_t now_unix);

}  // namespace corvid
