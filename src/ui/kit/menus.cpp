// What the window's menus share: the opener's rule, the pop-up's look and
// the rows.
#include "ui/kit/menus.h"

#include <SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"

namespace corvid {
namespace {

constexpr float kIconColumn = 20;   // the icon column's width; the icon is centred in it
constexpr float kIconGap = 8;       // from the icon column to the label
constexpr float kShortcutGap = 24;  // at least this between the label and the shortcut text
constexpr float kArrowRoom = 22;    // a submenu row's arrow, right of its label
constexpr char32_t kSubmenuArrow = 0xE76C;

// The pop-up's padding and spacing: those the look gives every window.
const ImVec2 kMenuPadding(8, 8), kMenuSpacing(8, 6);

bool dark_look() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }

// Where one row lies and where its label starts.
struct RowPlace {
    ImVec2 min, max;
    float label_x = 0;
};

float label_offset(const MenuRowLook &look) {
    return ImGui::GetStyle().FramePadding.x + (look.icon_column ? kIconColumn + kIconGap : 0);
}

// What a row shows right of its label.
float trailing_width(const MenuRowLook &look) {
    if (look.shortcut.empty()) return 0;
    return kShortcutGap + measure_text(font_family(FontFamily::Proportional), kMenuTextSize, look.shortcut).x;
}

// In whole points, as the menu's window is sized: the widest row is then
// exactly as wide as the others.
float own_width(std::string_view label, const MenuRowLook &look, float trailing) {
    return std::ceil(label_offset(look) + measure_text(font_family(FontFamily::Proportional), kMenuTextSize, label).x +
                     trailing + ImGui::GetStyle().FramePadding.x);
}

// The row at the layout cursor: the menu's width, or its own when that is
// wider (`trailing`: what it shows right of its label).
RowPlace place_row(std::string_view label, const MenuRowLook &look, float trailing) {
    const float width = std::max({ImGui::GetContentRegionAvail().x, look.min_width, own_width(label, look, trailing)});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    return {at, ImVec2(at.x + width, at.y + kMenuRowHeight), at.x + label_offset(look)};
}

Rgba row_colour(const MenuRowLook &look) {
    const Palette &p = palette(dark_look());
    return look.enabled ? look.colour.value_or(p.text) : p.menu_disabled;
}

// The row's fill under the pointer, its icon and its label; recorded once.
void paint_row(const RowPlace &row, std::string_view label, const MenuRowLook &look, bool lit, bool pressed) {
    ImDrawList *d = ImGui::GetWindowDrawList();
    if (lit)
        d->AddRectFilled(row.min, row.max, ImGui::GetColorU32(pressed ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                         ImGui::GetStyle().FrameRounding);
    const Rgba colour = row_colour(look);
    const float cy = (row.min.y + row.max.y) / 2;
    if (look.icon && look.icon_column) {
        const IconText glyph = icon_text(look.icon);
        const float centre = row.min.x + ImGui::GetStyle().FramePadding.x + kIconColumn / 2;
        paint_text(d, glyph.font, kMenuIconSize, ImVec2(centre, cy), colour, glyph.text, TextAnchor::Centre);
    }
    paint_text(d, font_family(FontFamily::Proportional), kMenuTextSize, ImVec2(row.label_x, cy), colour, label,
               TextAnchor::LeftCentre);
    if (drawn_text_logging())
        record_drawn_text({std::string(label), look.icon, row.min, row.max, colour, look.enabled, true});
}

}  // namespace

bool menu_button_opens(bool pressed_now, bool clicked, MenuOpener &state) {
    if (pressed_now) state.press_while_open = state.menu_was_open;
    if (!clicked) return false;
    return !std::exchange(state.press_while_open, false);
}

ScopedMenuStyle::ScopedMenuStyle() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kMenuPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kMenuSpacing);
}

ScopedMenuStyle::~ScopedMenuStyle() { ImGui::PopStyleVar(2); }

bool menu_row(const char *id, std::string_view label, const MenuRowLook &look) {
    const RowPlace row = place_row(label, look, trailing_width(look));
    ImGui::PushID(id);
    ImGui::BeginDisabled(!look.enabled);
    // While a submenu of this menu is open it holds the focus, and the toolkit
    // lets no other window's item be hovered; its own menu rows take the
    // pointer all the same, as this one must: the pointer on another row
    // is what closes the submenu.
    ImGuiContext &g = *ImGui::GetCurrentContext();
    ImGuiWindow *const focused = g.NavWindow;
    if ((g.CurrentWindow->Flags & ImGuiWindowFlags_Popup) && g.OpenPopupStack.Size > g.BeginPopupStack.Size)
        g.NavWindow = g.CurrentWindow;
    const bool released = ImGui::InvisibleButton("##menu-row", ImVec2(row.max.x - row.min.x, kMenuRowHeight));
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    g.NavWindow = focused;
    ImGui::EndDisabled();
    ImGui::PopID();
    paint_row(row, label, look, look.enabled && (hovered || held), held && hovered);
    if (!look.shortcut.empty())
        draw_text(ImGui::GetWindowDrawList(), font_family(FontFamily::Proportional), kMenuTextSize,
                  ImVec2(row.max.x - ImGui::GetStyle().FramePadding.x, (row.min.y + row.max.y) / 2),
                  palette(dark_look()).muted, look.shortcut, TextAnchor::RightCentre);
    const bool clicked = look.enabled && clicked_without_drag(released);
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked;
}

float menu_row_width(std::string_view label, const MenuRowLook &look) {
    return std::max(look.min_width, own_width(label, look, trailing_width(look)));
}

bool begin_submenu_row(const char *id, std::string_view label, char32_t icon, bool icon_column) {
    ImGuiWindow *menu = ImGui::GetCurrentWindow();
    MenuRowLook look;
    look.icon = icon;
    look.icon_column = icon_column;
    const RowPlace row = place_row(label, look, kArrowRoom);
    ImGuiContext &g = *ImGui::GetCurrentContext();
    bool open_now = ImGui::IsPopupOpen(ImGui::GetID(id), ImGuiPopupFlags_None);
    const bool hovered = g.HoveredWindow == menu && ImGui::IsMouseHoveringRect(row.min, row.max);
    // The toolkit keeps a submenu open while the pointer may be on its way to
    // it, which a pointer at rest on another row of this menu never ends: the
    // submenu closes once the pointer rests on another row.
    const int level = g.BeginPopupStack.Size;
    if (open_now && !hovered && g.HoveredWindow == menu && g.HoveredIdPreviousFrame != 0 &&
        g.IO.MouseDelta.x == 0 && g.IO.MouseDelta.y == 0 && g.OpenPopupStack.Size > level) {
        ImGui::ClosePopupToLevel(level, true);
        open_now = false;
    }
    paint_row(row, label, look, hovered || open_now, false);
    const IconText arrow = icon_text(kSubmenuArrow);
    paint_text(ImGui::GetWindowDrawList(), arrow.font, 9,
               ImVec2(row.max.x - ImGui::GetStyle().FramePadding.x - 4, (row.min.y + row.max.y) / 2),
               palette(dark_look()).muted, arrow.text, TextAnchor::Centre);

    // The toolkit's nested menu opens and closes the submenu. Its own row is
    // one line of the current font with its label, highlight and arrow: the
    // label is empty, the font scaled to make the line one row high, and the
    // rest drawn in no colour, so the row above is what shows.
    const float scale = menu->FontWindowScale;
    ImGui::SetWindowFontScale(scale * kMenuRowHeight / ImGui::GetFontSize());
    for (ImGuiCol c : {ImGuiCol_Text, ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
        ImGui::PushStyleColor(c, IM_COL32(0, 0, 0, 0));
    const bool open = ImGui::BeginMenu(id);
    ImGui::PopStyleColor(4);
    menu->FontWindowScale = scale;
    // An open submenu took its text size from the scaled row: it gets its own.
    ImGui::SetWindowFontScale(ImGui::GetCurrentWindow()->FontWindowScale);
    // The row's own width counts toward the menu's.
    menu->DC.CursorMaxPos.x = std::max(menu->DC.CursorMaxPos.x, row.max.x);
    return open;
}

void end_submenu_row() { ImGui::EndMenu(); }

bool show_menu_entry(char32_t icon, std::string_view label, std::string_view shortcut, bool enabled) {
    MenuRowLook look;
    look.icon = icon;
    look.shortcut = shortcut;
    look.enabled = enabled;
    look.min_width = 220;
    // The entry's identity comes from its place in the menu.
    ImGui::PushID(static_cast<int>(ImGui::GetCursorScreenPos().y));
    const bool clicked = menu_row("##menu-entry", label, look);
    ImGui::PopID();
    return clicked;
}

bool close_menus_on_escape() {
    // The window's back end reports keys by their SDL scan codes.
    if (!ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false)) return false;
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    int keep = 0;
    for (int i = g.OpenPopupStack.Size - 1; i >= 0 && keep == 0; --i) {
        // A pop-up not drawn yet may be a modal dialog: it stays, as does all under it.
        const ImGuiWindow *w = g.OpenPopupStack[i].Window;
        if (!w || (w->Flags & ImGuiWindowFlags_Modal)) keep = i + 1;
    }
    if (keep >= g.OpenPopupStack.Size) return false;
    ImGui::ClosePopupToLevel(keep, true);
    return true;
}

Rgba text_colour() {
    const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    return {static_cast<uint8_t>(c.x * 255 + 0.5f), static_cast<uint8_t>(c.y * 255 + 0.5f),
            static_cast<uint8_t>(c.z * 255 + 0.5f), static_cast<uint8_t>(c.w * 255 + 0.5f)};
}

}  // namespace corvid
