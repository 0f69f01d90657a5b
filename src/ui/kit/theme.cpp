// The two palettes, apply_theme and the shared widgets.
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/theme.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"

namespace corvid {
namespace {

// Builds the dark and light palettes, installs one in an ImGuiStyle and draws the shared buttons,
// avatars and check boxes. apply_theme writes the chosen palette into the style and keeps look and
// zoom in the caller's ThemeState. The icon and split buttons follow one path: measure, place an
// InvisibleButton, read its state, then paint over its rectangle with the draw list. Their clicks
// go through clicked_without_drag, which looks at the toolkit's last item, so it has to run before
// another item is submitted.
ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }

Palette make_palette(bool dark) {
    Palette p;
    if (dark) {
        p.text = rgb(0xE6E6E8), p.panel = rgb(0x222327), p.window = rgb(0x26272B), p.faint = rgb(0x26272B);
        p.extreme = rgb(0x1B1C1F), p.code = rgb(0x1B1C1F), p.muted = rgb(0x9A9BA1);
        // Translucent entries are written premultiplied and converted here: {70, 33, 0, 70}
        // becomes {255, 120, 0, 70}. Entries made with rgb() are opaque and need no conversion.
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
    // Keeps the division by alpha below from dividing by zero.
    if (c.a == 0) return {0, 0, 0, 0};
    const auto up = [&](uint8_t v) {
        // A channel larger than its alpha would pass 255 and wrap in the cast: 200 at alpha 100
        // gives 510, which would become 254 instead of 255.
        return static_cast<uint8_t>(std::min(255L, std::lround(v * 255.0 / c.a)));
    };
    return {up(c.r), up(c.g), up(c.b), c.a};
}

ImU32 to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

const Palette &palette(bool dark) {
    // Built on the first call and alive until the program ends, so callers may keep the reference.
    static const Palette d = make_palette(true), l = make_palette(false);
    return dark ? d : l;
}

Rgba link_colour(bool dark) { return dark ? rgb(0x4DA3FF) : rgb(0x0B63CE); }

Rgba focus_ring_colour(bool dark) { return dark ? rgb(0xB3D7FF) : rgb(0x0A4FA6); }

// Colours and shapes are rewritten on each call, also when the result is false: the result speaks
// of the zoom alone, so a switch from dark to light at the same zoom returns false. The sizes set
// here are unscaled; the zoom is only stored in `state`.
bool apply_theme(ImGuiStyle &style, ThemeState &state, bool dark, float font_scale) {
    const Palette &p = palette(dark);
    if (dark) {
        // The toolkit's own set comes first because it fills every colour slot; the assignments
        // below then replace some, and the rest keep the toolkit's values.
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    ImVec4 *c = style.Colors;
    const Rgba idle = dark ? rgb(0x2B2D32) : rgb(0xE6E6EA), hover = dark ? rgb(0x35373D) : rgb(0xFFE4CC),
               pressed = dark ? rgb(0xC95F00) : kAccent;
    c[ImGuiCol_Text] = vec(p.text);
    c[ImGuiCol_TextDisabled] = vec(p.muted);
    // icon_button tells the look from this colour's red channel, split at 0.5: 0x22 is about 0.13
    // in the dark look, 0xF4 about 0.96 in the light one. A new panel colour must stay on its
    // side.
    c[ImGuiCol_WindowBg] = vec(p.panel);
    // Fully transparent, so a child area shows the fill of the window beneath it.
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
    // What a modal dims behind it: black at alpha 100. The toolkit reads it
    // when the frame is rendered, after any colour pushed around the modal.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.f / 255.f);
    c[ImGuiCol_NavHighlight] = vec(focus_ring_colour(dark));
    style.FrameRounding = style.GrabRounding = style.TabRounding = 6;
    style.WindowRounding = 10;
    style.PopupRounding = 8;
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(10, 5);
    style.WindowBorderSize = 0;
    state.dark = dark;
    const float z = theme_zoom(font_scale);
    // Both sides are already clamped, so going from a setting of 2.5 to 3.0 is no change: each
    // gives 2.0.
    if (z == state.zoom) return false;
    state.zoom = z;
    return true;
}

float theme_zoom(float font_scale) {
    // clamp would pass a NaN through, and as NaN equals nothing, apply_theme would then report a
    // changed zoom on every call. Infinities also become 1.0 rather than a limit.
    return std::clamp(std::isfinite(font_scale) ? font_scale : 1.0f, 0.7f, 2.0f);
}

bool clicked_without_drag(bool released_over) {
    if (!released_over) return false;
    // The keyboard's activation of the focused item: the pointer plays no part.
    const ImGuiContext &g = *GImGui;
    // Needs the item to be both the active one and the last one submitted, so this must be asked
    // right after the item. Pointer travel left over from an earlier press must not cancel a key
    // press.
    if (g.ActiveIdSource == ImGuiInputSource_Nav && g.ActiveId != 0 && g.ActiveId == g.LastItemData.ID) return true;
    const ImGuiIO &io = ImGui::GetIO();
    const float t = io.MouseDragThreshold;
    // The toolkit keeps the largest squared distance since the press, so moving away and back
    // still counts as a drag. With a threshold of 6, a 4 point wobble passes (16 < 36) and 6
    // points do not.
    return io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < t * t;
}

std::string utf8_of(char32_t cp) {
    std::string s;
    utf8_append(s, cp);
    return s;
}

IconText icon_text(char32_t icon) { return {utf8_of(icon), font_family(FontFamily::Icons)}; }

ImRect IconText::draw(ImDrawList *d, float size, ImVec2 centre, Rgba colour) const {
    return draw_text(d, font, size, centre, colour, text, TextAnchor::Centre);
}

ImVec2 IconText::measure(float size) const { return measure_text(font, size, text); }

namespace {

// What icon_button measures: the label after two blanks and the button's size.
struct IconButtonMetrics {
    std::string tail;
    ImVec2 icon_ext, size;
};

// Shared by icon_button and icon_button_width, so a width asked for in advance matches the button
// drawn, given the same fonts and FramePadding. With padding 10 by 5, an icon 14 wide and a tail
// 40 wide give 14 + 40 + 20 = 74; the height stays 28 until the text is taller than 18.
IconButtonMetrics icon_button_metrics(const IconText &glyph, std::string_view label) {
    IconButtonMetrics m;
    m.icon_ext = glyph.measure(14);
    m.tail = label.empty() ? std::string() : "  " + std::string(label);
    const ImVec2 label_ext =
        m.tail.empty() ? ImVec2(0, 0) : measure_text(font_family(FontFamily::Proportional), 13, m.tail);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    m.size = ImVec2(m.icon_ext.x + label_ext.x + pad.x * 2,
                    std::max(28.f, std::max(m.icon_ext.y, label_ext.y) + pad.y * 2));
    return m;
}

}  // namespace

float icon_button_width(char32_t icon, std::string_view label) {
    return icon_button_metrics(icon_text(icon), label).size.x;
}

bool icon_button(const char *id, char32_t icon, std::string_view label, bool enabled) {
    // Takes the look from the style in force, so a WindowBg colour pushed by the caller can change
    // which palette is used.
    const Palette &p = palette(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f);
    const Rgba colour = enabled ? p.text : p.icon_disabled;
    const IconText glyph = icon_text(icon);
    ImFont *text_font = font_family(FontFamily::Proportional);
    const IconButtonMetrics metrics = icon_button_metrics(glyph, label);
    const std::string &tail = metrics.tail;
    const ImVec2 icon_ext = metrics.icon_ext, size = metrics.size;
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // The button's own name is fixed; the pushed id is what tells several icon buttons in one
    // window apart.
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    // Read before the button is placed, since placing it moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool released = ImGui::InvisibleButton("##icon_button", size);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    ImGui::EndDisabled();
    ImGui::PopID();
    ImDrawList *d = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    // Frameless: a fill shows only under the pointer.
    if (enabled && (hovered || held))
        d->AddRectFilled(at, end, ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                         ImGui::GetStyle().FrameRounding);
    const float cy = at.y + size.y / 2;
    // The icon starts after the left padding and the tail where the icon's measured width ends, so
    // sizes 14 and 13 must match those in icon_button_metrics.
    paint_text(d, glyph.font, 14, ImVec2(at.x + pad.x, cy), colour, glyph.text, TextAnchor::LeftCentre);
    if (!tail.empty())
        paint_text(d, text_font, 13, ImVec2(at.x + pad.x + icon_ext.x, cy), colour, tail, TextAnchor::LeftCentre);
    focus_ring(ring_around(ImRect(at, end)), ImGui::GetStyle().FrameRounding + 3);
    if (drawn_text_logging()) record_drawn_text({std::string(label), icon, at, end, colour, enabled, true});
    return enabled && clicked_without_drag(released);
}

SplitButtonResult split_button(const char *id, char32_t icon, std::string_view label) {
    ImFont *text_font = font_family(FontFamily::Proportional);
    const float w = label.empty() ? 0 : measure_text(text_font, 13.5f, label).x;
    // The label starts 30 points in, after the icon centred at 16, which leaves 14 points to its
    // right. A label 60 wide makes the main part 104 and the whole button 126.
    const float m = w + 44;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList *d = ImGui::GetWindowDrawList();
    SplitButtonResult r;
    ImGui::PushID(id);
    const bool main_released = ImGui::InvisibleButton("split_main", ImVec2(m, 28));
    // Hover, focus and click of the main part are read here because the arrow's button becomes the
    // last item next.
    const bool main_hover = ImGui::IsItemHovered(), main_focused = item_keyboard_focused();
    r.main_clicked = clicked_without_drag(main_released);
    // No gap between the parts: the fills below are computed from `o` and `m` and would otherwise
    // miss the arrow's real rectangle.
    ImGui::SameLine(0, 0);
    const bool arrow_released = ImGui::InvisibleButton("split_arrow", ImVec2(22, 28));
    r.arrow.hovered = ImGui::IsItemHovered();
    r.arrow.pressed = ImGui::IsItemActivated();
    r.arrow.clicked = clicked_without_drag(arrow_released);
    r.arrow.min = ImGui::GetItemRectMin();
    r.arrow.max = ImGui::GetItemRectMax();
    const bool arrow_focused = item_keyboard_focused();
    ImGui::PopID();
    // Painted after both items exist, when each half's hover state is known. Only the outer
    // corners are rounded, so the halves meet in a straight seam.
    d->AddRectFilled(o, ImVec2(o.x + m, o.y + 28), to_imu32(main_hover ? kAccentHover : kAccent), 5,
                     ImDrawFlags_RoundCornersLeft);
    d->AddRectFilled(ImVec2(o.x + m, o.y), ImVec2(o.x + m + 22, o.y + 28),
                     to_imu32(r.arrow.hovered ? kAccentHover : kAccent), 5, ImDrawFlags_RoundCornersRight);
    d->AddLine(ImVec2(o.x + m, o.y + 5), ImVec2(o.x + m, o.y + 23), IM_COL32(0, 0, 0, 70));
    const Rgba white{255, 255, 255, 255};
    const IconText glyph = icon_text(icon), chevron = icon_text(0xE70D);
    paint_text(d, glyph.font, 13, ImVec2(o.x + 16, o.y + 14), white, glyph.text, TextAnchor::Centre);
    if (!label.empty()) paint_text(d, text_font, 13.5f, ImVec2(o.x + 30, o.y + 14), white, label, TextAnchor::LeftCentre);
    paint_text(d, chevron.font, 9, ImVec2(o.x + m + 11, o.y + 14), white, chevron.text, TextAnchor::Centre);
    if (main_focused) paint_focus_ring(ring_around(ImRect(o, ImVec2(o.x + m, o.y + 28))), 8);
    if (arrow_focused) paint_focus_ring(ring_around(ImRect(r.arrow.min, r.arrow.max)), 8);
    if (drawn_text_logging())
        record_drawn_text({std::string(label), icon, o, ImVec2(o.x + m + 22, o.y + 28), white, true, true});
    return r;
}

int avatar_colour_index(std::string_view address) {
    const std::string lower = unicode_lower(address);
    if (lower.empty()) return 1;
    // The hash wraps at 32 bits, which is defined for unsigned values. "A" and "a" both give (5381
    // * 33) ^ 97 = 177604, so index 4. Bytes are read unsigned so that UTF-8 bytes above 127 hash
    // alike on every platform. Changing any of this recolours existing avatars.
    uint32_t h = 5381;
    for (unsigned char b : lower) h = (h * 33) ^ b;
    return static_cast<int>(h % 10);
}

Rgba avatar_colour(int index) {
    // The length must match the modulo in avatar_colour_index, and the order decides which address
    // gets which colour.
    static constexpr uint32_t colours[10] = {0xE06C2A, 0x3A8DDE, 0x3DA86B, 0x9B6BDF, 0xD94F70,
                                             0x2BA5A5, 0xC99A1E, 0x6A7BD8, 0xB85C38, 0x529E3A};
    return rgb(colours[std::clamp(index, 0, 9)]);
}

void paint_avatar(ImDrawList *draw, ImVec2 centre, float radius, std::string_view name, std::string_view address) {
    draw->AddCircleFilled(centre, radius, to_imu32(avatar_colour(avatar_colour_index(address))));
    const std::string text = avatar_initials(name, address);
    ImFont *bold = font_family(FontFamily::Bold);
    const float size = 0.78f * radius;
    // Asked for before the text is measured and drawn, as both use the font's glyphs.
    need_glyphs(bold, text);
    const ImVec2 ext = bold->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    draw->AddText(bold, size, ImVec2(centre.x - ext.x / 2, centre.y - ext.y / 2), IM_COL32_WHITE, text.c_str());
}

void hover_text(const std::string &text) {
    if (text.empty() || !ImGui::IsItemHovered()) return;
    need_glyphs(nullptr, text);
    // Passed as an argument, not as the format, so a percent sign in the text is shown as it is.
    ImGui::SetTooltip("%s", text.c_str());
}

bool accent_button(const char *id, std::string_view label, bool enabled) {
    // The same values as kAccent and kAccentHover, to be changed together with them. ButtonActive
    // is not replaced and stays the theme's; the pop count below must match these pushes.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1, 0x79 / 255.f, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 0x8C / 255.f, 0x26 / 255.f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool clicked = text_button(id, label, enabled);
    ImGui::PopStyleColor(3);
    return clicked;
}

bool check_box(const char *id, std::string_view label, bool &value) {
    // The toolkit takes `id` as the box's label, so any part of it before "##" would be shown
    // beside the box.
    const bool changed = ImGui::Checkbox(id, &value);
    ImGui::SameLine();
    // The label's first line on the box's text line, as the toolkit's own labels sit.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + ImGui::GetStyle().FramePadding.y));
    wrapped_label(label);
    return changed;
}

}  // namespace corvid
