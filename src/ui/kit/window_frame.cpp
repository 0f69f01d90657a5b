// Resize bands, window buttons, outline and title areas.
#include "ui/kit/window_frame.h"

#include <imgui_internal.h>

#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

// Handles the frame of a borderless window: finds the resize edge under the pointer, records the
// title areas, draws the three window buttons and the outline. Window commands go through the
// shell set here, a borrowed pointer that must stay valid until it is replaced; with none set, the
// buttons still draw but do nothing. title_bar_drag appends its rectangle on each call, so the
// list has to be cleared for every frame or old areas pile up.
WindowShell *g_shell = nullptr;
std::vector<ImRect> g_title_areas;
// Borrowed, and null means g_title_areas. title_areas and clear_title_areas work on the main list
// only, so whoever sets another list clears it too.
std::vector<ImRect> *g_title_target = nullptr;

}  // namespace

void set_window_shell(WindowShell *shell) { g_shell = shell; }
WindowShell *window_shell() { return g_shell; }
const std::vector<ImRect> &title_areas() { return g_title_areas; }
void clear_title_areas() { g_title_areas.clear(); }
void set_title_area_list(std::vector<ImRect> *list) { g_title_target = list; }

std::optional<ResizeDir> resize_direction(float l, float t, float r, float b, ImVec2 p) {
    const bool west = p.x - l < kResizeBand, east = r - p.x < kResizeBand;
    const bool north = p.y - t < kResizeBand, south = b - p.y < kResizeBand;
    // Near a corner a press in either band resizes both ways.
    const bool near_w = p.x - l < kResizeCorner, near_e = r - p.x < kResizeCorner;
    const bool near_n = p.y - t < kResizeCorner, near_s = b - p.y < kResizeCorner;
    // Corners come before plain edges, as a corner press also satisfies an edge test. In an 800 by
    // 600 window, (10, 2) is NorthWest, (2, 20) is West, and (10, 10) is nothing: near both edges
    // but in neither band.
    if ((north && near_w) || (west && near_n)) return ResizeDir::NorthWest;
    if ((north && near_e) || (east && near_n)) return ResizeDir::NorthEast;
    if ((south && near_w) || (west && near_s)) return ResizeDir::SouthWest;
    if ((south && near_e) || (east && near_s)) return ResizeDir::SouthEast;
    if (north) return ResizeDir::North;
    if (south) return ResizeDir::South;
    if (west) return ResizeDir::West;
    if (east) return ResizeDir::East;
    return std::nullopt;
}

void resize_window_edges(ImVec2 size, bool maximized) {
    if (maximized) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Without a pointer the toolkit reports a huge negative position, which resize_direction would
    // take for the north-west corner.
    if (!ImGui::IsMousePosValid(&mouse)) return;
    const auto dir = resize_direction(0, 0, size.x, size.y, mouse);
    if (!dir) return;
    switch (*dir) {
        case ResizeDir::North: case ResizeDir::South: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
        case ResizeDir::East: case ResizeDir::West: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
        case ResizeDir::NorthEast: case ResizeDir::SouthWest: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW); break;
        case ResizeDir::NorthWest: case ResizeDir::SouthEast: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
    }
}

bool TitlePresses::press(uint32_t ms, ImVec2 pos) {
    // The unsigned difference stays right when the timestamp wraps: from 4294967290 to 10 is 16
    // ms.
    if (last_ && ms - last_->first <= ms_) {
        const float dx = pos.x - last_->second.x, dy = pos.y - last_->second.y;
        if (dx * dx + dy * dy <= dist_ * dist_) {
            // Forgotten after a pair, so a third quick press starts a new one. With a limit of 500
            // ms, presses at 1000, 1300 and 1400 in one spot give false, true, false.
            last_.reset();
            return true;
        }
    }
    // A press too late or too far away becomes the first of a new pair.
    last_.emplace(ms, pos);
    return false;
}

void title_bar_drag(ImGuiContext *, ImVec2 min, ImVec2 max, const char *id) {
    // An empty strip is neither recorded nor made a button; the toolkit asserts on a button of
    // zero size.
    if (max.x <= min.x) return;
    (g_title_target ? *g_title_target : g_title_areas).emplace_back(min, max);
    // Presses here normally go to the system's move handling before the window
    // sees them; where they do reach it, a double click still toggles the size.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y));
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && g_shell)
        g_shell->set_maximized(!g_shell->maximized());
    // Puts the cursor back so the strip takes no room in the caller's layout.
    ImGui::SetCursorScreenPos(keep);
}

void window_buttons(ImVec2 min, ImVec2 max, bool dark) {
    // Read once, so the icon shown and the toggle below work from the same state.
    const bool maxed = g_shell && g_shell->maximized();
    const char32_t glyphs[3] = {kIconMinimize, maxed ? kIconRestore : kIconMaximize, kIconClose};
    const Palette &p = palette(dark);
    ImDrawList *d = ImGui::GetWindowDrawList();
    ImFont *icons = font_family(FontFamily::Icons);
    for (int i = 0; i < 3; ++i) {
        // Counted from the right end: with max.x at 800 the buttons start at 662, 708 and 754.
        const ImVec2 a(max.x - kWindowButtonWidth * float(3 - i), min.y), b(a.x + kWindowButtonWidth, max.y);
        ImGui::SetCursorScreenPos(a);
        ImGui::PushID(i);
        const bool released = ImGui::InvisibleButton("##winbtn", ImVec2(b.x - a.x, b.y - a.y));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (hovered) d->AddRectFilled(a, b, i == 2 ? IM_COL32(0xC4, 0x2B, 0x1C, 255) : to_imu32(p.selection));
        const std::string g = utf8_of(glyphs[i]);
        const ImVec2 ext = icons->CalcTextSizeA(10, FLT_MAX, 0, g.c_str());
        d->AddText(icons, 10, ImVec2((a.x + b.x - ext.x) / 2, (a.y + b.y - ext.y) / 2),
                   hovered && i == 2 ? IM_COL32_WHITE : to_imu32(p.text), g.c_str());
        // Asked while this button is still the last item, before the next round places another.
        if (!clicked_without_drag(released) || !g_shell) continue;
        if (i == 0) g_shell->minimize();
        if (i == 1) g_shell->set_maximized(!maxed);
        if (i == 2) g_shell->request_close();
    }
}

void paint_window_outline(ImVec2 size, bool dark, bool maximized) {
    if (maximized) return;
    // Four 1-point strips rather than a stroked rectangle, so no edge pixel is blended.
    ImDrawList *d = ImGui::GetForegroundDrawList();
    const ImU32 c = to_imu32(palette(dark).outline);
    // The strips overlap at the corners, which stays invisible only while the outline colour is
    // opaque.
    d->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, 1), c);
    d->AddRectFilled(ImVec2(0, size.y - 1), ImVec2(size.x, size.y), c);
    d->AddRectFilled(ImVec2(0, 0), ImVec2(1, size.y), c);
    d->AddRectFilled(ImVec2(size.x - 1, 0), ImVec2(size.x, size.y), c);
}

}  // namespace corvid
