// The window's look (dark and light palettes, shapes, spacing, zoom) and the
// small widgets every panel shares.
#pragma once

#include "base/avatar_initials.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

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
// The colour of a link in text (the reader's text view, the contacts window).
Rgba link_colour(bool dark);
// The keyboard focus ring: at least 3 : 1 against every fill a focusable item
// sits on in its look, the selected rows' orange included.
Rgba focus_ring_colour(bool dark);

inline constexpr Rgba kAccent{0xFF, 0x79, 0x00, 255};
inline constexpr Rgba kAccentHover{0xFF, 0x8C, 0x26, 255};
inline constexpr Rgba kErrorRed{0xE8, 0x48, 0x48, 255};

// The zoom of the whole interface, kept between calls of apply_theme.
struct ThemeState {
    bool dark = true;
    float zoom = 1.0f;
};

// The zoom a `font_scale` setting gives: clamped to 0.7..2.0, 1.0 when not a number.
float theme_zoom(float font_scale);
// Installs the look in `style`; `font_scale` is clamped to 0.7..2.0 and
// becomes the zoom. Returns true when the zoom changed (the caller repaints).
bool apply_theme(ImGuiStyle &style, ThemeState &state, bool dark, float font_scale);

// True when the last item was clicked with the primary button: pressed and
// released over it without the pointer having been dragged in between; or
// activated from the keyboard while it had the focus (Space, Enter).
// `released_over` is what the item itself reported for this frame.
bool clicked_without_drag(bool released_over);

// [SECTION] widgets
// Every widget below draws its text through drawn_text.h and records itself
// once in the drawn-text log (label, icon, rectangle, colour, enabled). The
// widget's button is the toolkit's last item after the call, so callers may
// ask ImGui::IsItemHovered() (hover texts), ImGui::IsItemActivated() or
// ImGui::GetItemRectMin()/Max() (to place a drop-down) right after it.

// One icon character in the "icons" family; the caller gives size and colour.
struct IconText {
    std::string text;  // the character as UTF-8
    ImFont *font = nullptr;
    // Paints it centred on `centre` at `size` points; records it in the log.
    ImRect draw(ImDrawList *draw, float size, ImVec2 centre, Rgba colour) const;
    ImVec2 measure(float size) const;
};
IconText icon_text(char32_t icon);

// A frameless button of an icon (14 pt, "icons") and an optional label
// (13 pt) after two blanks; at least 28 points high; `id` makes its identity.
// A disabled one is drawn in the muted colour at 55 % and takes no input.
// True on a click without a drag.
bool icon_button(const char *id, char32_t icon, std::string_view label, bool enabled);
// The width icon_button gives `icon` with `label` (empty: the icon alone).
float icon_button_width(char32_t icon, std::string_view label);

// The hover text of the last item while the pointer rests on it (none for an empty text).
void hover_text(const std::string &text);
// A button filled with the accent colour, its label white.
bool accent_button(const char *id, std::string_view label, bool enabled = true);
// A check box on `value` with `label` after it; true when it was toggled.
bool check_box(const char *id, std::string_view label, bool &value);

// What a label or button part reported in one frame.
struct ItemResponse {
    ImVec2 min, max;
    bool hovered = false;
    bool pressed = false;  // the press began on it in this frame
    bool clicked = false;  // primary button pressed and released on it, no drag
};
struct SplitButtonResult {
    bool main_clicked = false;
    ItemResponse arrow;  // the drop-down part; its rectangle anchors the menu
};
// The orange two-part button (main action and drop-down arrow); `id` makes
// the identity of both parts.
SplitButtonResult split_button(const char *id, char32_t icon, std::string_view label);

// Index 0..9 of the avatar colour for an address (letter case ignored).
int avatar_colour_index(std::string_view address);
Rgba avatar_colour(int index);
// The coloured disc with the initials.
void paint_avatar(ImDrawList *draw, ImVec2 centre, float radius, std::string_view name, std::string_view address);

// UTF-8 of one code point.
std::string utf8_of(char32_t cp);

}  // namespace corvid
