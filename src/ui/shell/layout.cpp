// Panel sizes, width memory and the drawing of the main window's panels.
#include "ui/shell/layout.h"

#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_frame.h"

namespace corvid {
namespace {

// A panel: a borderless, fixed window filled with its colour.
bool begin_panel(const char *id, ImVec2 pos, ImVec2 size, Rgba fill, ImVec4 margin = {}) {
    // Position and size are set without a condition, so they are imposed on every frame and the
    // panels follow the main window's size.
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(fill.r / 255.f, fill.g / 255.f, fill.b / 255.f, 1));
    // The margin is left, right, top, bottom. ImGui has one padding per axis, so only left and top
    // are used here; callers allow for right and bottom in the rectangle they hand to the body.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin.x, margin.z));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    // NoBringToFrontOnFocus keeps a clicked panel from rising above the edge handles and other
    // windows. The caller must call End whatever this returns.
    const bool open = ImGui::Begin(id, nullptr,
                                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has already read these values, so popping them now keeps them from reaching windows
    // opened by the panel's body.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    tab_order_window();
    return open;
}

// A vertical drag handle on a panel's edge at x; moves `width` within the limits.
void edge_handle(const char *id, float x, float top, float height, float &width, float lo, float hi, float sign) {
    // The handle straddles the edge: for x = 250 it covers 247 to 253.
    ImGui::SetNextWindowPos(ImVec2(x - 3, top));
    ImGui::SetNextWindowSize(ImVec2(6, height));
    // Without this the toolkit widens the handle to its smallest window (32
    // points), which would take the clicks meant for the panels beside it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground);
    tab_order_window();
    ImGui::InvisibleButton("edge", ImVec2(6, height));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The sign is 1 where dragging right widens the panel and -1 where dragging left does: a pane
    // of 380 with a movement of -10 and sign -1 becomes 390. The caller must keep lo no greater
    // than hi, as std::clamp requires.
    if (ImGui::IsItemActive()) width = std::clamp(width + sign * ImGui::GetIO().MouseDelta.x, lo, hi);
    ImGui::End();
    ImGui::PopStyleVar(2);
}

}  // namespace

float sidebar_start_width(float left_w) {
    // std::clamp would pass a NaN through, so non-finite values get the default instead. A stored
    // 600 opens at 420 and a stored 100 at 190.
    return std::isfinite(left_w) ? std::clamp(left_w, kSidebarMin, kSidebarMax) : 250.f;
}

// The floor of 300 lies above kListMin, which keeps the range from kListMin to this result valid
// for std::clamp even in a very narrow window.
float list_max_width(float free_width) { return std::max(free_width - kReaderMin, 300.f); }

float right_pane_max_width(float window_width, float sidebar, float lo, float hi) {
    const float smallest_list = list_max_width(0);
    // The sum leaves room for the strip, the sidebar, the narrowest list limit and the reader.
    // With a window of 1360 and a sidebar of 250, that is 770 less kReaderMin, cut to hi. The
    // outer max keeps the result at least lo, so the caller's clamp range stays valid when space
    // runs out.
    return std::max(lo, std::min(hi, window_width - kToggleStripWidth - sidebar - smallest_list - kReaderMin));
}

float list_start_width(float list_w, float max_width) {
    return std::isfinite(list_w) ? std::clamp(list_w, kListMin, max_width) : std::min(440.f, max_width);
}

std::optional<Settings> remembered_widths(const Settings &settings, float sidebar, float list, float max_width,
                                          bool button_held) {
    // Waiting for the release turns a whole drag into one write instead of one per frame.
    if (button_held) return std::nullopt;
    // A list at its limit may be there only because the window is narrow. With a limit of 500 and
    // a list of 500, a stored 600 is left alone.
    const bool list_free = list < max_width - 1;
    if (!(std::fabs(sidebar - settings.left_w) > 2 || (list_free && std::fabs(list - settings.list_w) > 2)))
        return std::nullopt;
    Settings next = settings;
    next.left_w = sidebar;
    if (list_free) next.list_w = list;
    return next;
}

void draw_main_panels(App &app, PanelWidths &w, ImVec2 size, const PanelBodies &bodies) {
    const Palette &p = palette(app.settings.dark);
    const float top = kTopBarHeight + kToolbarHeight;
    const float body_h = std::max(0.f, size.y - top);
    // Zero means not laid out yet, so the stored width is read once and the width in `w` rules
    // from then on.
    if (w.sidebar == 0) w.sidebar = sidebar_start_width(app.settings.left_w);

    // 1, 2: the top bar and the toolbar strip.
    if (begin_panel("##topbar", ImVec2(0, 0), ImVec2(size.x, kTopBarHeight), p.bar)) {
        if (bodies.top_bar) {
            bodies.top_bar(ImVec2(0, 0), ImVec2(size.x, kTopBarHeight));
        } else {
            title_bar_drag(ImGui::GetCurrentContext(), ImVec2(0, 0), ImVec2(size.x - 138, kTopBarHeight), "##title");
            window_buttons(ImVec2(size.x - 138, 0), ImVec2(size.x, kTopBarHeight), app.settings.dark);
        }
    }
    ImGui::End();
    // begin_panel has to stay first in the condition: End below is unconditional, so Begin must
    // run even when the body is empty.
    if (begin_panel("##toolbar", ImVec2(0, kTopBarHeight), ImVec2(size.x, kToolbarHeight), p.bar, ImVec4(4, 4, 0, 0)) &&
        bodies.toolbar)
        bodies.toolbar(ImVec2(4, kTopBarHeight), ImVec2(size.x - 4, top));
    ImGui::End();
    // 3: the sidebar; 4: the pane toggles on the right.
    if (begin_panel("##sidebar", ImVec2(0, top), ImVec2(w.sidebar, body_h), p.bar) && bodies.sidebar)
        bodies.sidebar(ImVec2(0, top), ImVec2(w.sidebar, size.y));
    ImGui::End();
    if (begin_panel("##toggles", ImVec2(size.x - kToggleStripWidth, top), ImVec2(kToggleStripWidth, body_h), p.bar) &&
        bodies.toggles)
        bodies.toggles(ImVec2(size.x - kToggleStripWidth, top), ImVec2(size.x, size.y));
    ImGui::End();
    if (bodies.between) bodies.between();

    // 5: the AI panel or the sender pane.
    float right_edge = size.x - kToggleStripWidth;
    // Both panes use the same place on the right, and the AI panel wins when both flags are set.
    const bool ai = app.ai_panel_open, sender = !ai && app.sender_pane_open;
    if (ai || sender) {
        const float lo = ai ? 300 : 220, hi = right_pane_max_width(size.x, w.sidebar, lo, ai ? 640 : 420);
        // `right` serves both panes, so a switch restarts at 380 or 280 instead of inheriting the
        // width dragged for the other one.
        if (w.right == 0 || w.ai_right != ai) w.right = ai ? 380 : 280;
        w.ai_right = ai;
        // The list narrows first; then the pane stops where the reader keeps its least width.
        w.right = std::clamp(w.right, lo, hi);
        right_edge -= w.right;
        const ImVec4 margin = ai ? ImVec4(12, 12, 8, 8) : ImVec4(12, 12, 6, 6);
        const ImVec2 pos(right_edge, top), extent(w.right, body_h);
        const auto &body = ai ? bodies.ai : bodies.sender;
        if (begin_panel(ai ? "##ai" : "##sender", pos, extent, p.reader, margin)) {
            if (body)
                body(ImVec2(pos.x + margin.x, pos.y + margin.z), ImVec2(pos.x + extent.x - margin.y, size.y - margin.w));
            // A 1-point rule parts the AI pane from the reader beside it (on
            // the window's edge, outside the clip of its padded contents).
            if (ai) {
                ImDrawList *d = ImGui::GetWindowDrawList();
                const ImVec2 end(pos.x + 1, size.y);
                d->PushClipRect(pos, end, false);
                d->AddRectFilled(pos, end, to_imu32(app.settings.dark ? rgb(0x2E3035) : rgb(0xDDDDE2)));
                d->PopClipRect();
            }
        }
        ImGui::End();
        edge_handle("##right-edge", right_edge, top, body_h, w.right, lo, hi, -1);
    }

    // 6: the list panel; 7: the reader in the rest.
    const float free = right_edge - w.sidebar;
    const float m = list_max_width(free);
    // The clamp is repeated each frame because M shrinks when the window narrows, the sidebar
    // grows or a right pane opens. With a window of 1360, a sidebar of 250 and no right pane, the
    // free width is 1320 - 250 = 1070.
    w.list = w.list == 0 ? list_start_width(app.settings.list_w, m) : std::clamp(w.list, kListMin, m);
    if (begin_panel("##list", ImVec2(w.sidebar, top), ImVec2(w.list, body_h), p.list, ImVec4(0, 0, 8, 0)) &&
        bodies.list)
        bodies.list(ImVec2(w.sidebar, top + 8), ImVec2(w.sidebar + w.list, size.y));
    ImGui::End();
    const float reader_x = w.sidebar + w.list;
    const float reader_w = std::max(0.f, right_edge - reader_x);
    if (begin_panel("##reader", ImVec2(reader_x, top), ImVec2(reader_w, body_h), p.reader, ImVec4(18, 18, 12, 8)) &&
        bodies.reader)
        bodies.reader(ImVec2(reader_x + 18, top + 12), ImVec2(reader_x + reader_w - 18, size.y - 8));
    ImGui::End();
    // The panels are already drawn at this point, so a width changed by these handles shows in the
    // next frame.
    edge_handle("##sidebar-edge", w.sidebar, top, body_h, w.sidebar, kSidebarMin, kSidebarMax, 1);
    edge_handle("##list-edge", reader_x, top, body_h, w.list, kListMin, m, 1);

    app.reader_start_x = reader_x + 8;
    if (auto next = remembered_widths(app.settings, w.sidebar, w.list, m, ImGui::IsAnyMouseDown())) {
        // Updating app.settings too makes the next frame's comparison find no difference, so the
        // engine is not called again for the same width.
        app.settings = *next;
        app.engine->apply_settings(*next);
    }
}

}  // namespace corvid
