// The top bar, the search debounce, the panel bodies and the pane toggles.
#include "ui/shell/top_bar.h"

#include <imgui_stdlib.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "ui/ai/ai_panel.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_frame.h"
#include "ui/sidebar/folder_pane.h"

namespace corvid {
namespace {

// Draws the top bar, the sidebar with its navigation rail and the strip of pane toggles, and turns
// clicks and typing into changes of App. Each item is submitted and its hover, press and click are
// read back before the next one, since the toolkit answers for the last item. Little survives a
// frame: whether a menu was open and whether the search box was active. Search events are gathered
// while the bar is drawn, then search_step decides when they become a list request. Repaint delays
// and the wish to close go back to the caller in the results.
struct BarColours {
    Rgba hover, muted, box_fill, box_border;
};

// The four values follow the field order of BarColours, so reordering the fields would silently
// swap colours.
BarColours bar_colours(bool dark) {
    if (dark) return {rgb(0x2A2C31), rgb(0x9A9BA1), rgb(0x1A1B1E), rgb(0x2E3035)};
    return {rgb(0xECECEF), rgb(0x6A6B70), rgb(0xFFFFFF), rgb(0xDDDDE2)};
}

// Text at `size` points in `font`, its left edge at x and centred on cy; returns its right edge.
float text_at(ImDrawList *d, ImFont *font, float size, float x, float cy, Rgba colour, const std::string &text) {
    return draw_text(d, font, size, ImVec2(x, cy), colour, text, TextAnchor::LeftCentre).Max.x;
}

// A glyph centred on a point.
void glyph_at(ImDrawList *d, float size, ImVec2 centre, Rgba colour, char32_t icon) {
    icon_text(icon).draw(d, size, centre, colour);
}

// A clickable rectangle; true on a click without a drag.
bool hit_area(const char *id, ImVec2 min, ImVec2 max, bool &hovered) {
    ImGui::SetCursorScreenPos(min);
    // The toolkit does not accept a zero-sized button, so a collapsed rectangle still gets one
    // unit each way.
    const bool released = ImGui::InvisibleButton(id, ImVec2(std::max(1.f, max.x - min.x), std::max(1.f, max.y - min.y)));
    // Has to be asked before another item is submitted, because it refers to the last one.
    hovered = ImGui::IsItemHovered();
    return clicked_without_drag(released);
}

// The navigation rail's four buttons in [min, max]: Mail, Contacts, Import
// and More (the main menu, with `more` keeping its open state). Returns true
// when Exit was chosen in the menu.
bool show_nav_rail(SidebarFrame &f, MenuOpener &more, ImVec2 min, ImVec2 max) {
    App &app = f.app;
    const bool dark = app.settings.dark;
    const Palette &p = palette(dark);
    ImDrawList *d = ImGui::GetWindowDrawList();
    struct Button {
        char32_t glyph;
        const char *bulgarian, *english;
    };
    static constexpr Button kButtons[] = {
        {U'\uE715', "Поща", "Mail"},
        {U'\uE716', "Контакти", "Contacts"},
        {U'\uE8B5', "Внос", "Import"},
        {U'\uE712', "Още", "More"},
    };
    bool close = false;
    for (int j = 0; j < 4; ++j) {
        // Buttons are 48 wide after a margin of 6: for j = 2 the span is 102 to 150 from the left
        // edge.
        const ImVec2 b_min(min.x + 6 + 48.f * j, min.y), b_max(min.x + 54 + 48.f * j, max.y);
        ImGui::SetCursorScreenPos(b_min);
        // The index makes four different ids out of the one label "##rail".
        ImGui::PushID(j);
        const bool released = ImGui::InvisibleButton("##rail", ImVec2(48, std::max(1.f, max.y - min.y)));
        ImGui::PopID();
        // Mail does nothing: Tab passes it by.
        if (j > 0) tab_stop();
        // Focus, activation and hover are all read here, before the tooltip or the menu popup can
        // submit items of their own.
        const bool focused = item_keyboard_focused();
        const bool pressed_now = ImGui::IsItemActivated();
        const bool clicked = clicked_without_drag(released);
        if (ImGui::IsItemHovered()) {
            d->AddRectFilled(ImVec2(b_min.x + 4, b_min.y + 4), ImVec2(b_max.x - 4, b_max.y - 4),
                             to_imu32(dark ? rgb(0x2A2C31) : rgb(0xECECEF)), 4);
            ImGui::BeginTooltip();
            text_label(tr(kButtons[j].bulgarian, kButtons[j].english));
            ImGui::EndTooltip();
        }
        // Mail is always drawn as the current place, with the accent colour here and the underline
        // below.
        icon_text(kButtons[j].glyph).draw(d, 17, ImVec2((b_min.x + b_max.x) / 2, (b_min.y + b_max.y) / 2),
                                          j == 0 ? kAccent : p.text);
        if (j == 0)
            d->AddRectFilled(ImVec2(b_min.x + 10, max.y - 3), ImVec2(b_min.x + 38, max.y), to_imu32(kAccent), 2);
        if (focused) paint_focus_ring(ImRect(ImVec2(b_min.x + 4, b_min.y + 4), ImVec2(b_max.x - 4, b_max.y - 4)), 4);
        // Without menu services the click is dropped.
        if (j == 1 && clicked && f.menu) run_menu_item(app, MenuItem::Contacts, *f.menu);
        if (j == 2 && clicked && f.menu) run_menu_item(app, MenuItem::ImportExport, *f.menu);
        if (j == 3) {
            // The toolkit closes an open popup on the press, before the button
            // sees its click: a press that began with the menu open only closes it.
            if (menu_button_opens(pressed_now, clicked, more)) ImGui::OpenPopup("##rail-more");
            // The pivot (0, 1) pins the popup's bottom left corner to the top of the rail, so the
            // menu grows upwards.
            ImGui::SetNextWindowPos(ImVec2(b_min.x, min.y), ImGuiCond_Always, ImVec2(0, 1));
            const bool open = ImGui::BeginPopup("##rail-more");
            if (open) {
                if (f.menu) close = show_main_menu(app, *f.menu);
                ImGui::EndPopup();
            }
            // Asked again after the popup was drawn, because choosing an item may have closed it
            // in this frame. The next frame's menu_button_opens gets this value.
            more.menu_was_open = open && ImGui::IsPopupOpen("##rail-more");
        }
    }
    return close;
}

}  // namespace

// Takes 34% of the bar within limits: a bar of 1000 gives 340, one of 600 gives 204 and so 240,
// one of 2000 gives 680 and so 560.
float search_box_width(float bar_width) { return std::clamp(0.34f * bar_width, 240.f, 560.f); }

// Returns the milliseconds until another frame is wanted, or 0 when no edit is waiting. The list
// is requested only when the trimmed text differs from the search already active.
int search_step(App &app, const SearchBoxEvents &e, UiClock::time_point now) {
    // A stamp one second in the past makes a debounce shorter than that count as over, so the
    // search runs in this same call.
    const auto at_once = now - std::chrono::seconds(1);
    // The order matters: Enter, Escape or the clear button in the same frame as an edit replaces
    // its fresh stamp and skips the wait.
    if (e.edited) app.search_edited_at = now;
    if (e.enter) app.search_edited_at = at_once;
    if (e.escape || e.cleared) {
        // Emptying the text is enough to end a search: the empty query differs from the active one
        // below, and the list is requested again.
        app.search_text.clear();
        app.search_edited_at = at_once;
    }
    // No stamp means that no edit is waiting, the usual case while nobody types.
    if (!app.search_edited_at) return 0;
    // A time in the future counts as not passed.
    if (*app.search_edited_at > now || now - *app.search_edited_at <= kSearchDebounce) return 300;
    // Cleared before the comparison, so an edit that changes nothing is settled too and does not
    // ask for more frames.
    app.search_edited_at.reset();
    const std::string q(trim_unicode(app.search_text));
    // Adding a space after "abc" trims back to "abc", which leaves the list and the selection
    // alone.
    if (q == app.active_search) return 0;
    // The new query is stored before the list is requested, and the selection goes because it
    // belonged to the former list.
    app.active_search = q;
    app.selection.clear();
    app.request_list(now);
    return 0;
}

// `min` and `max` are screen coordinates of the whole bar. The items are placed by hand from them,
// so a width changed in one place has to be matched in the drag areas near the end.
TopBarResult show_top_bar(App &app, TopBarState &state, MenuServices &menu, ImVec2 min, ImVec2 max,
                          UiClock::time_point now) {
    TopBarResult result;
    const bool dark = app.settings.dark;
    const BarColours c = bar_colours(dark);
    const Palette &p = palette(dark);
    ImDrawList *d = ImGui::GetWindowDrawList();
    const float cy = (min.y + max.y) / 2;

    // 1. The menu button and its popup.
    bool hovered = false;
    ImGui::SetCursorScreenPos(min);
    const bool released = ImGui::InvisibleButton("##menu-button", ImVec2(46, 36));
    const bool pressed_now = ImGui::IsItemActivated();
    // Read before the tooltip and the popup, while the menu button is still the last item.
    hovered = ImGui::IsItemHovered();
    if (hovered) {
        d->AddRectFilled(min, ImVec2(min.x + 46, min.y + 36), to_imu32(c.hover));
        ImGui::SetTooltip("%s", tr("Меню", "Menu").c_str());
    }
    glyph_at(d, 15, ImVec2(min.x + 23, min.y + 18), p.text, 0xE700);
    if (menu_button_opens(pressed_now, clicked_without_drag(released), state)) ImGui::OpenPopup("##main-menu");
    // Applies to the next window begun, so it must directly precede BeginPopup; the menu hangs
    // from the button's lower edge.
    ImGui::SetNextWindowPos(ImVec2(min.x, min.y + 36));
    const bool open = ImGui::BeginPopup("##main-menu");
    if (open) {
        result.close = show_main_menu(app, menu);
        ImGui::EndPopup();
    }
    // Remembered for the next press: a press that began with the menu open should close it and not
    // open it again.
    state.menu_was_open = open && ImGui::IsPopupOpen("##main-menu");

    // 2, 3. The product name and the offline mark.
    float next_x = text_at(d, font_family(FontFamily::Bold), 13, min.x + 54, cy, c.muted, "Corvid Mail") + 10;
    // next_x moves on past the mark when offline, so the left drag area begins after whatever text
    // was drawn.
    if (app.settings.offline)
        next_x = text_at(d, ImGui::GetFont(), 12, next_x, cy, kAccent, tr("● Офлайн", "● Offline")) + 8;

    // 4. The search pill.
    const float w = search_box_width(max.x - min.x);
    // The pill is centred on the bar itself, not on the space left between the name and the window
    // buttons. It is 26 high, so the corner radius of 13 gives fully round ends.
    const float centre = (min.x + max.x) / 2;
    const ImVec2 box_min(centre - w / 2, cy - 13), box_max(centre + w / 2, cy + 13);
    d->AddRectFilled(box_min, box_max, to_imu32(c.box_fill), 13);
    d->AddRect(box_min, box_max, to_imu32(c.box_border), 13, 0, 1);
    glyph_at(d, 12, ImVec2(box_min.x + 15, cy), c.muted, 0xE721);
    SearchBoxEvents events;
    // 5. The focus request of Ctrl+E.
    if (std::exchange(app.focus_search, false)) ImGui::SetKeyboardFocusHere();
    // The field is as high as the font plus 4 of padding above and below. With a 16-point font it
    // is 24 high and starts at cy - 12, which centres it in the pill.
    ImGui::SetCursorScreenPos(ImVec2(box_min.x + 30, cy - ImGui::GetFontSize() / 2 - 4));
    // Leaves 30 on the left for the search glyph and 10 on the right for the round end.
    ImGui::SetNextItemWidth(w - 40);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // The field's own background is made transparent in its three states, so the pill drawn
    // earlier shows through.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    const std::string hint = tr("Търсене във всички акаунти (Ctrl+E)", "Search all accounts (Ctrl+E)");
    events.edited = text_field("##search", app.search_text, {.hint = hint});
    tab_stop();
    // This and the Enter test ask about the text field, so they must stay ahead of the clear
    // button, which becomes the last item.
    const bool box_active = ImGui::IsItemActive();
    // 6-8. Enter leaves the box; Escape while it had the focus empties it.
    events.enter = ImGui::IsItemDeactivated() &&
                   (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                    ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    // Last frame's flag counts too, because the field may already have given up the focus on this
    // very key press. The window focus test keeps out an Escape meant for another window.
    events.escape = (state.box_active || box_active) && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                    ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (events.escape && box_active) ImGui::ClearActiveID();
    // Stored only after the Escape test above has used the previous frame's value.
    state.box_active = box_active;
    // The counts must match the three colours and two style variables pushed above, or the styles
    // leak into later items.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    // 9. The clear button.
    if (!app.search_text.empty()) {
        const ImVec2 cc(box_max.x - 14, cy);
        bool over = false;
        // The button is submitted only while there is text, and its event is handled by
        // search_step at the end of this frame.
        events.cleared = hit_area("##search-clear", ImVec2(cc.x - 9, cc.y - 9), ImVec2(cc.x + 9, cc.y + 9), over);
        glyph_at(d, 9, cc, over ? kAccent : c.muted, 0xE711);
    }
    // 10, 11. The window buttons and the two drag areas.
    window_buttons(ImVec2(max.x - 138, min.y), max, dark);
    // The drag areas stop 6 short of the pill on either side and at the 138 kept for the window
    // buttons, so dragging does not cover those controls.
    title_bar_drag(ImGui::GetCurrentContext(), ImVec2(next_x, min.y), ImVec2(box_min.x - 6, max.y), "##drag-left");
    title_bar_drag(ImGui::GetCurrentContext(), ImVec2(box_max.x + 6, min.y), ImVec2(max.x - 138, max.y),
                   "##drag-right");
    // 12. The debounce.
    result.repaint_ms = search_step(app, events, now);
    return result;
}

// The folder pane gets the space above the rail, and both work on one SidebarFrame.
SidebarResult show_sidebar_panel(App &app, SidebarState &state, MenuServices &menu, ImVec2 min, ImVec2 max,
                                 UiClock::time_point now) {
    const bool dark = app.settings.dark;
    ImDrawList *d = ImGui::GetWindowDrawList();
    // The 44-point strip along the bottom for the navigation rail, with its line along the top.
    const float rail_top = max.y - 44;
    d->AddRectFilled(ImVec2(min.x, rail_top), max, to_imu32(palette(dark).bar));
    // The half point puts a line of width 1 on the centre of its pixel row, so it stays sharp at a
    // scale of one.
    d->AddLine(ImVec2(min.x, rail_top + 0.5f), ImVec2(max.x, rail_top + 0.5f),
               to_imu32(dark ? rgb(0x2E3035) : rgb(0xDDDDE2)), 1);
    SidebarFrame frame{app, now, &menu};
    SidebarResult result;
    result.grabbing = show_folder_pane(frame, min, ImVec2(max.x, rail_top));
    result.close = show_nav_rail(frame, state.more, ImVec2(min.x, rail_top), max);
    // Taken from the shared frame after both parts have run, so a delay either of them stored
    // there is included.
    result.repaint_ms = frame.repaint_ms;
    return result;
}

void toggle_ai_pane(App &app) {
    const bool was_open = app.ai_panel_open;
    // Opening also asks for the focus in the prompt; closing withdraws a focus request that was
    // not yet used.
    app.ai_panel_open = app.ai_focus_prompt = !was_open;
    // The two panes exclude each other, and toggle_sender_pane keeps the same rule from its side.
    // Closing one does not bring the other back.
    if (!was_open) app.sender_pane_open = false;
}

void toggle_sender_pane(App &app) {
    app.sender_pane_open = !app.sender_pane_open;
    if (app.sender_pane_open) app.ai_panel_open = false;
}

// Returns the repaint delay in milliseconds, 0 when nothing here moves. Each toggle is 44 high,
// one 8 below the top and the other 8 above the bottom.
int show_pane_toggles(App &app, ImVec2 min, ImVec2 max) {
    const bool dark = app.settings.dark;
    const BarColours c = bar_colours(dark);
    const Palette &p = palette(dark);
    ImDrawList *d = ImGui::GetWindowDrawList();
    int repaint = 0;

    const ImVec2 ai_min(min.x, min.y + 8), ai_max(max.x, min.y + 52);
    bool over = false;
    // The click is handled before the badge is painted, so the badge shows the new state in the
    // same frame.
    if (hit_area("##ai-toggle", ai_min, ai_max, over)) toggle_ai_pane(app);
    if (over) {
        d->AddRectFilled(ImVec2(ai_min.x + 4, ai_min.y + 4), ImVec2(ai_max.x - 4, ai_max.y - 4), to_imu32(c.hover), 4);
        ImGui::SetTooltip("%s", tr("AI — кажи какво да направя с пощата (Ctrl+I)",
                                   "AI — tell me what to do with your mail (Ctrl+I)")
                                    .c_str());
    }
    paint_ai_badge(d, ImVec2((ai_min.x + ai_max.x) / 2, (ai_min.y + ai_max.y) / 2), app.ai_panel_open, dark);
    // While a run exists, a dot marks it even with the panel closed, and a frame is asked for
    // every 300 ms so that the dot goes away after the run ends.
    if (app.ai_run) {
        d->AddCircleFilled(ImVec2(max.x - 8, min.y + 16), 3.5f, to_imu32(kAccent));
        repaint = 300;
    }

    const ImVec2 s_min(min.x, max.y - 52), s_max(max.x, max.y - 8);
    // hit_area overwrites `over`, so the hover result of the first toggle must have been used by
    // now.
    if (hit_area("##sender-toggle", s_min, s_max, over)) toggle_sender_pane(app);
    if (over) {
        d->AddRectFilled(ImVec2(s_min.x + 4, s_min.y + 4), ImVec2(s_max.x - 4, s_max.y - 4), to_imu32(c.hover), 4);
        ImGui::SetTooltip("%s", tr("Подател и кореспонденция", "Sender & correspondence").c_str());
    }
    glyph_at(d, 16, ImVec2((s_min.x + s_max.x) / 2, (s_min.y + s_max.y) / 2),
             app.sender_pane_open ? kAccent : p.text, 0xE77B);
    // The marker is 28 high and shares the toggle's middle: 44 to 16 above the bottom, inside 52
    // to 8.
    if (app.sender_pane_open)
        d->AddRectFilled(ImVec2(max.x - 3, max.y - 44), ImVec2(max.x, max.y - 16), to_imu32(kAccent), 2);
    return repaint;
}

}  // namespace corvid
