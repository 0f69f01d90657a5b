// The two palettes, apply_theme and the shared widgets.
#include "ui/theme.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "ui/fonts.h"

namespace corvid {
namespace {

// Builds the dark and light palettes, writes the chosen one into an ImGuiStyle and draws the
// buttons, menu entries and avatars that share it. Colours are kept as Rgba and converted at the
// point of use, by vec for style entries and by to_imu32 for draw lists. icon_button and
// show_menu_entry learn which palette is active from the window background in the current style,
// so apply_theme has to run on that style first. The buttons all pass their release through
// clicked_without_drag, so a press that turned into a drag does nothing.
ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }

Palette make_palette(bool dark) {
    Palette p;
    if (dark) {
        p.text = rgb(0xE6E6E8), p.panel = rgb(0x222327), p.window = rgb(0x26272B), p.faint = rgb(0x26272B);
        p.extreme = rgb(0x1B1C1F), p.code = rgb(0x1B1C1F), p.muted = rgb(0x9A9BA1);
        // The values given to straight_alpha have their alpha multiplied in already: {70, 33, 0,
        // 70} becomes 255, 120, 0 at alpha 70.
        p.selection = straight_alpha({70, 33, 0, 70});
        p.icon_disabled = straight_alpha({85, 85, 89, 140});
        p.menu_disabled = straight_alpha({92, 93, 97, 153});
        p.outline = rgb(0x3A3C42);
        p.bar = rgb(0x1F2023), p.list = rgb(0x1A1B1E), p.reader = rgb(0x1E1F22);
    } else {
        p.text = rgb(0x1E1F22), p.panel = rgb(0xF4F4F6), p.window = rgb(0xFFFFFF), p.faint = rgb(0xEEEEF1);
        p.extreme = rgb(0xFFFFFF), p.code = rgb(0xE6E6E6), p.muted = rgb(0x6A6B70);
        p.selection = rgb(0xFFD3AA);
        p.icon_disabled = straight_alpha({58, 59, 62, 140});
        p.menu_disabled = straight_alpha({64, 64, 67, 153});
        p.outline = rgb(0xC8C8CC);
        p.bar = rgb(0xF3F4F5), p.list = rgb(0xFFFFFF), p.reader = rgb(0xFBFBFC);
    }
    return p;
}

}  // namespace

Rgba straight_alpha(Rgba c) {
    // Nothing can be recovered from zero alpha, and the division below would fail.
    if (c.a == 0) return {0, 0, 0, 0};
    const auto up = [&](uint8_t v) {
        // The cap keeps a channel larger than its alpha from wrapping in uint8_t: 200 at alpha 100
        // gives 510, stored as 255.
        return static_cast<uint8_t>(std::min(255L, std::lround(v * 255.0 / c.a)));
    };
    return {up(c.r), up(c.g), up(c.b), c.a};
}

ImU32 to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

const Palette &palette(bool dark) {
    // Both are built once, on the first call, so the returned references stay valid and cost
    // nothing per frame.
    static const Palette d = make_palette(true), l = make_palette(false);
    return dark ? d : l;
}

// Returns true only when the zoom changed; a switch between dark and light alone gives false. The
// sizes below are set unscaled, and the zoom is only recorded in `state`.
bool apply_theme(ImGuiStyle &style, ThemeState &state, bool dark, float font_scale) {
    const Palette &p = palette(dark);
    // ImGui's own scheme goes first, because it fills every colour and would overwrite the ones
    // set below; those not set below keep its values.
    if (dark) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    ImVec4 *c = style.Colors;
    const Rgba idle = dark ? rgb(0x2B2D32) : rgb(0xE6E6EA), hover = dark ? rgb(0x35373D) : rgb(0xFFE4CC),
               pressed = dark ? rgb(0xC95F00) : kAccent;
    c[ImGuiCol_Text] = vec(p.text);
    c[ImGuiCol_TextDisabled] = vec(p.muted);
    // icon_button and show_menu_entry test the red part of this colour against 0.5 to tell the
    // themes apart: 0x22 gives about 0.13 in dark, 0xF4 about 0.96 in light. A new panel colour
    // must stay on its side.
    c[ImGuiCol_WindowBg] = vec(p.panel);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = vec(p.window);
    c[ImGuiCol_Border] = vec(dark ? rgb(0x3A3C42) : rgb(0xBEBEBE));
    c[ImGuiCol_Separator] = vec(dark ? rgb(0x33353A) : rgb(0xBEBEBE));
    c[ImGuiCol_FrameBg] = vec(p.extreme);
    c[ImGuiCol_FrameBgHovered] = vec(hover);
    c[ImGuiCol_FrameBgActive] = vec(pressed);
    c[ImGuiCol_Button] = vec(idle);
    c[ImGuiCol_ButtonHovered] = vec(hover);
    c[ImGuiCol_ButtonActive] = vec(pressed);
    c[ImGuiCol_Header] = vec(p.selection);
    c[ImGuiCol_HeaderHovered] = vec(hover);
    c[ImGuiCol_HeaderActive] = vec(pressed);
    c[ImGuiCol_TextSelectedBg] = vec(p.selection);
    c[ImGuiCol_CheckMark] = vec(dark ? rgb(0xDDDDE0) : rgb(0x3C3C3C));
    c[ImGuiCol_ScrollbarBg] = vec(p.extreme);
    style.FrameRounding = style.GrabRounding = style.TabRounding = 6;
    style.WindowRounding = 10;
    style.PopupRounding = 8;
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(10, 5);
    style.WindowBorderSize = 0;
    state.dark = dark;
    // A NaN would pass through the clamp and never equal the stored zoom, so every call would
    // report a change; it counts as 1 instead. A scale of 3 becomes 2, and asking for 3 again then
    // returns false.
    const float z = std::clamp(std::isfinite(font_scale) ? font_scale : 1.0f, 0.7f, 2.0f);
    if (z == state.zoom) return false;
    state.zoom = z;
    return true;
}

bool clicked_without_drag(bool released_over) {
    if (!released_over) return false;
    const ImGuiIO &io = ImGui::GetIO();
    const float t = io.MouseDragThreshold;
    // ImGui keeps the furthest squared distance since the press, so moving away and back still
    // counts as a drag. With a threshold of 6, a 5-pixel wobble (25 < 36) is a click.
    return io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < t * t;
}

std::string utf8_of(char32_t cp) {
    std::string s;
    utf8_append(s, cp);
    return s;
}

bool icon_button(const char *id, char32_t icon, std::string_view label, bool enabled) {
    const Palette &p = palette(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f);
    const Rgba colour = enabled ? p.text : p.icon_disabled;
    std::string text = utf8_of(icon);
    if (!label.empty()) text += "  " + std::string(label);
    // ImGui derives a button's identity from its text, so the id keeps two buttons with the same
    // icon and label apart.
    ImGui::PushID(id);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushFont(font_family(FontFamily::Icons));
    // Measured while the icon font is pushed, since the button draws icon and label together in
    // that font.
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::BeginDisabled(!enabled);
    const bool released = ImGui::Button(text.c_str(), ImVec2(size.x + pad.x * 2, std::max(28.f, size.y)));
    ImGui::EndDisabled();
    ImGui::PopFont();
    ImGui::PopStyleColor(2);
    ImGui::PopID();
    return enabled && clicked_without_drag(released);
}

bool show_menu_entry(char32_t icon, std::string_view label, std::string_view shortcut, bool enabled) {
    const Palette &p = palette(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f);
    const std::string text = utf8_of(icon) + "   " + std::string(label);
    ImGui::PushFont(font_family(FontFamily::Icons));
    const float label_w = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::PopFont();
    // The shortcut is measured, and later drawn, in the font active outside the push; 24 is the
    // least gap to the label.
    const float hint_w = shortcut.empty() ? 0.f : ImGui::CalcTextSize(std::string(shortcut).c_str()).x + 24;
    // Never narrower than its own text, so a long label is not cut off.
    const float width = std::max({ImGui::GetContentRegionAvail().x, 220.f, label_w + hint_w + 2 * ImGui::GetStyle().FramePadding.x});
    ImGui::PushStyleColor(ImGuiCol_Text, vec(enabled ? p.text : p.menu_disabled));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
    ImGui::PushFont(font_family(FontFamily::Icons));
    ImGui::BeginDisabled(!enabled);
    // Taken before the button moves the cursor, because the shortcut is painted over the finished
    // button, ending 10 points from its right edge.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool released = ImGui::Button(text.c_str(), ImVec2(width, 26));
    ImGui::EndDisabled();
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    if (!shortcut.empty()) {
        const std::string s(shortcut);
        const float w = ImGui::CalcTextSize(s.c_str()).x;
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + width - w - 10, at.y + 5), to_imu32(p.muted), s.c_str());
    }
    const bool clicked = enabled && clicked_without_drag(released);
    // A release after a drag leaves the menu open.
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked;
}

bool split_button(char32_t icon, std::string_view label, bool &arrow_clicked) {
    const std::string text(label);
    const float w = text.empty() ? 0 : ImGui::CalcTextSize(text.c_str()).x;
    // The label starts 30 points in and leaves 14 after it, so a label 60 wide gives a main part
    // of 104 and, with the arrow's 22, a button of 126.
    const float m = w + 44;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList *d = ImGui::GetWindowDrawList();
    // Both inner ids are constants, so the label is what separates one split button from another.
    ImGui::PushID(text.c_str());
    // Both hit areas come before the painting, as the fill colours depend on which one is hovered.
    const bool main_released = ImGui::InvisibleButton("split_main", ImVec2(m, 28));
    const bool main_hover = ImGui::IsItemHovered();
    const bool main = clicked_without_drag(main_released);
    ImGui::SameLine(0, 0);
    const bool arrow_released = ImGui::InvisibleButton("split_arrow", ImVec2(22, 28));
    const bool arrow_hover = ImGui::IsItemHovered();
    arrow_clicked = clicked_without_drag(arrow_released);
    ImGui::PopID();
    d->AddRectFilled(o, ImVec2(o.x + m, o.y + 28), to_imu32(main_hover ? kAccentHover : kAccent), 5,
                     ImDrawFlags_RoundCornersLeft);
    d->AddRectFilled(ImVec2(o.x + m, o.y), ImVec2(o.x + m + 22, o.y + 28),
                     to_imu32(arrow_hover ? kAccentHover : kAccent), 5, ImDrawFlags_RoundCornersRight);
    d->AddLine(ImVec2(o.x + m, o.y + 5), ImVec2(o.x + m, o.y + 23), IM_COL32(0, 0, 0, 70));
    ImFont *icons = font_family(FontFamily::Icons);
    const std::string ic = utf8_of(icon), chevron = utf8_of(0xE70D);
    d->AddText(icons, 13, ImVec2(o.x + 16 - 6.5f, o.y + 14 - 6.5f), IM_COL32_WHITE, ic.c_str());
    if (!text.empty()) d->AddText(ImVec2(o.x + 30, o.y + 14 - ImGui::GetFontSize() / 2), IM_COL32_WHITE, text.c_str());
    d->AddText(icons, 9, ImVec2(o.x + m + 11 - 4.5f, o.y + 14 - 4.5f), IM_COL32_WHITE, chevron.c_str());
    return main;
}

std::string avatar_initials(std::string_view name, std::string_view address) {
    std::string_view source = name;
    const auto blank = [](char32_t c) { return g_unichar_isspace(c) != 0; };
    bool only_blank = true;
    for (size_t i = 0; i < name.size();)
        if (!blank(utf8_next(name, i))) only_blank = false;
    // A blank name falls back to the part before '@', or to the whole address when there is none:
    // "ivan.petrov@..." gives "IP".
    if (only_blank) source = address.substr(0, address.find('@'));
    std::string out;
    int taken = 0;
    bool at_start = true;
    for (size_t i = 0; i < source.size() && taken < 2;) {
        const char32_t c = utf8_next(source, i);
        // Hyphens, dots and underscores split pieces as blanks do, so "Anna-Maria Ivanova" gives
        // "AM" and stops there.
        if (blank(c) || c == '-' || c == '.' || c == '_') {
            at_start = true;
            continue;
        }
        if (at_start) {
            at_start = false;
            if (!g_unichar_isalnum(c)) {
                // A piece whose first character is no letter or digit is dropped whole.
                while (i < source.size()) {
                    size_t j = i;
                    const char32_t n = utf8_next(source, j);
                    // Stops with `i` still on the separator, so the outer loop reads it and starts
                    // the next piece: "(Work) Bob" gives "B".
                    if (blank(n) || n == '-' || n == '.' || n == '_') break;
                    i = j;
                }
                continue;
            }
            // Full upper-casing: one character may become several ("ß" -> "SS").
            const std::string one = utf8_of(c);
            char *up = g_utf8_strup(one.c_str(), static_cast<gssize>(one.size()));
            out += up;
            g_free(up);
            // Counts source characters, not letters written, so "ß" uses one of the two places
            // although it adds "SS".
            ++taken;
        }
    }
    return out.empty() ? "?" : out;
}

int avatar_colour_index(std::string_view address) {
    // Lower-casing gives an address the same colour however it is capitalised.
    const std::string lower = unicode_lower(address);
    if (lower.empty()) return 1;
    uint32_t h = 5381;
    // Bytes are taken as unsigned so that non-ASCII ones are not sign-extended, and the product
    // wraps at 32 bits. For "a", 5381 * 33 = 177573, xor 97 is 177604, which gives index 4.
    for (unsigned char b : lower) h = (h * 33) ^ b;
    return static_cast<int>(h % 10);
}

Rgba avatar_colour(int index) {
    static constexpr uint32_t colours[10] = {0xE06C2A, 0x3A8DDE, 0x3DA86B, 0x9B6BDF, 0xD94F70,
                                             0x2BA5A5, 0xC99A1E, 0x6A7BD8, 0xB85C38, 0x529E3A};
    // An index out of range takes the nearest end: -1 gives the first colour, 12 the last.
    return rgb(colours[std::clamp(index, 0, 9)]);
}

void paint_avatar(ImDrawList *draw, ImVec2 centre, float radius, std::string_view name, std::string_view address) {
    // The colour depends on the address alone, so a changed display name alters the initials but
    // not the circle.
    draw->AddCircleFilled(centre, radius, to_imu32(avatar_colour(avatar_colour_index(address))));
    const std::string text = avatar_initials(name, address);
    ImFont *bold = font_family(FontFamily::Bold);
    const float size = 0.78f * radius;
    // Measured at the size it is drawn at, without wrapping, so that half the extent centres the
    // text; a radius of 20 gives a size of 15.6.
    const ImVec2 ext = bold->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    draw->AddText(bold, size, ImVec2(centre.x - ext.x / 2, centre.y - ext.y / 2), IM_COL32_WHITE, text.c_str());
}

}  // namespace corvid
