// The window's look (dark and light palettes, shapes, spacing, zoom) and the
// small widgets every panel shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

namespace corvid {

// An 8-bit RGBA colour as the palette tables give it.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba &) const = default;
};

// A colour given premultiplied (each channel already multiplied by alpha / 255)
// turned into the straight alpha the renderer blends with; alpha 0 gives all zero.
Rgba straight_alpha(Rgba premultiplied);
// The colour as Dear ImGui packs it.
ImU32 to_imu32(Rgba c);
inline Rgba rgb(uint32_t hex) { return {uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), 255}; }

// The named colours of one look.
struct Palette {
    Rgba text, panel, window, faint, extreme, code;
    Rgba selection;           // straight alpha
    Rgba muted;
    Rgba icon_disabled;       // straight alpha
    Rgba menu_disabled;       // straight alpha
    Rgba outline;             // the window's own border line
    // Panel fills of the main window.
    Rgba bar, list, reader;
};
const Palette &palette(bool dark);

inline constexpr Rgba kAccent{0xFF, 0x79, 0x00, 255};
inline constexpr Rgba kAccentHover{0xFF, 0x8C, 0x26, 255};
inline constexpr Rgba kErrorRed{0xE8, 0x48, 0x48, 255};

// The zoom of the whole interface, kept between calls of apply_theme.
struct ThemeState {
    bool dark = true;
    float zoom = 1.0f;
};

// Installs the look in `style`; `font_scale` is clamped to 0.7..2.0 and
// becomes the zoom. Returns true when the zoom changed (the caller repaints).
bool apply_theme(ImGuiStyle &style, ThemeState &state, bool dark, float font_scale);

// True when the last item was clicked with the primary button: pressed and
// released over it without the pointer having been dragged in between.
// `released_over` is what the item itself reported for this frame.
bool clicked_without_drag(bool released_over);

// [SECTION] widgets
// A frameless button of an icon and an optional label.
bool icon_button(const char *id, char32_t icon, std::string_view label, bool enabled);
// The entry widget of every menu; a click closes the menu and returns true.
bool show_menu_entry(char32_t icon, std::string_view label, std::string_view shortcut, bool enabled);
// The orange two-part button: whether the main part was clicked; `arrow_clicked` for the arrow.
bool split_button(char32_t icon, std::string_view label, bool &arrow_clicked);

// The one or two letters of an avatar; "?" when nothing fits.
std::string avatar_initials(std::string_view name, std::string_view address);
// Index 0..9 of the avatar colour for an address (letter case ignored).
int avatar_colour_index(std::string_view address);
Rgba avatar_colour(int index);
// The coloured disc with the initials.
void paint_avatar(ImDrawList *draw, ImVec2 centre, float radius, std::string_view name, std::string_view address);

// UTF-8 of one code point.
std::string utf8_of(char32_t cp);

}  // namespace corvid
