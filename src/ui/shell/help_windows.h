// The keyboard-shortcuts window and the About window, and the callback that
// saves a screenshot as PNG.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace corvid {

struct App;

// One row of the shortcut table: keys (the same in both languages) and the
// description in each language.
struct ShortcutRow {
    const char *keys;
    const char *bulgarian;
    const char *english;
};
const std::array<ShortcutRow, 15> &shortcut_rows();

// The windows' titles in the current language.
std::string shortcuts_window_title();
std::string about_window_title();
// The About window's tagline, the same in both languages.
inline constexpr const char *kAboutTagline = "C++23 · SDL2 · OpenGL 3 · Dear ImGui · SQLite";
inline constexpr const char *kVersion = "0.4.15";

// Draws the two windows while their flags are set; their close buttons clear them.
void show_help_windows(App &app);

}  // namespace corvid
