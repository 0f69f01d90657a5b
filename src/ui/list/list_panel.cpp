// The centre panel: header row, sort menu, the virtual list and its empty state.
#include "ui/list/list_panel.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "store/folder_roles.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/theme.h"
#include "ui/list/message_row.h"
#include "ui/list/queue_views.h"

namespace corvid {
namespace {

constexpr char32_t kSortIcon = 0xE8CB, kMarkReadIcon = 0xE8FB, kEnvelope = 0xE715, kChevronRight = 0xE76C,
                   kChevronDown = 0xE70D;

Rgba divider_colour(bool dark) { return dark ? rgb(0x2E3035) : rgb(0xDDDDE2); }

// The text of the selection count, empty for one message or none.
std::string selection_count_text(const App &app) {
    // Callers take the empty string as "draw nothing and reserve no room", gap included.
    if (app.selection.size() < 2) return {};
    return fmt::format("{} {}", app.selection.size(), tr("избрани", "selected"));
}

// The width show_list_header takes from the row's right edge.
float list_header_width(const App &app) {
    // Repeats the arithmetic of show_list_header: the 6 point margin, the Sort button, then a gap
    // and a width for each optional item. Anything added to that row must be added here too, or
    // the AI list's title and back button run into it.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float width = 6 + icon_button_width(kSortIcon, "");
    if (app.list_filter.kind == ListFilter::Kind::Folder) width += gap + icon_button_width(kMarkReadIcon, "");
    if (const std::string count = selection_count_text(app); !count.empty())
        width += gap + measure_text(nullptr, 0, count).x;
    return width;
}

void tooltip(const std::string &text) {
    // Asks about the last item submitted, so a tooltip call has to come before the next widget.
    if (!ImGui::IsItemHovered()) return;
    need_glyphs(nullptr, text);
    // The text goes through "%s" because SetTooltip takes a format string, and a percent sign in
    // the text would otherwise be read as a conversion.
    ImGui::SetTooltip("%s", text.c_str());
}

// A radio entry of the sort menu: a ring, filled while on, and the label.
bool radio_entry(int id, const std::string &label, bool on, bool dark) {
    const Palette &p = palette(dark);
    ImFont *font = font_family(FontFamily::Proportional);
    const ImVec2 ext = measure_text(font, 13.5f, label);
    // Fills the menu's width, but never less than the label plus 40 points: 28 to the left of the
    // text for the ring and 12 after it.
    const float width = std::max(ImGui::GetContentRegionAvail().x, ext.x + 40);
    // Every entry uses the id "##radio", so the caller's `id` must differ between entries of one
    // menu.
    ImGui::PushID(id);
    // Taken before the button is submitted, because the button moves the cursor on; the ring,
    // label and highlight are all placed from it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool released = ImGui::InvisibleButton("##radio", ImVec2(width, 26));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList *d = ImGui::GetWindowDrawList();
    // Drawn ahead of the ring and label, since later shapes in a draw list cover earlier ones.
    if (hovered) d->AddRectFilled(at, ImVec2(at.x + width, at.y + 26), ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4);
    const ImVec2 c(at.x + 14, at.y + 13);
    d->AddCircle(c, 7, to_imu32(on ? kAccent : p.muted), 0, 1.5f);
    if (on) d->AddCircleFilled(c, 3.5f, to_imu32(kAccent));
    draw_text(d, font, 13.5f, ImVec2(at.x + 28, c.y), p.text, label, TextAnchor::LeftCentre);
    // A choice closes the menu, as any menu's entry does.
    const bool clicked = clicked_without_drag(released);
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked;
}

}  // namespace

// The cases are tried in order: an "ids:" search, any other search, then the list filter. A search
// therefore hides the name of the folder it was started from, although the filter keeps its value.
ListTitle list_title(const App &app) {
    ListTitle t;
    const std::string &s = app.active_search;
    if (s.starts_with("ids:")) {
        const size_t bar = s.find('|');
        // The name is what follows the first bar: "ids:3,7|Invoices" with 2 rows loaded reads "AI:
        // Invoices (2)". With no bar, or nothing after it, the generic words are used. The number
        // counts the loaded rows, not the ids in the search.
        const std::string name = bar != std::string::npos && bar + 1 < s.size()
                                     ? s.substr(bar + 1)
                                     : tr("намерени писма", "found messages");
        t.text = fmt::format("AI: {} ({})", name, app.rows.size());
        t.reserve = 110;
        t.ai_list = true;
        return t;
    }
    if (!s.empty()) {
        t.text = fmt::format("{} \u201E{}\u201C", tr("Търсене:", "Search:"), s);
        return t;
    }
    switch (app.list_filter.kind) {
        case ListFilter::Kind::AllInboxes: t.text = tr("Всички входящи", "All inboxes"); break;
        case ListFilter::Kind::Unread: t.text = tr("Непрочетени", "Unread"); break;
        case ListFilter::Kind::Flagged: t.text = tr("С флаг", "Flagged"); break;
        case ListFilter::Kind::Folder: {
            const auto f = std::find_if(app.sidebar_folders.begin(), app.sidebar_folders.end(),
                                        [&](const Folder &x) { return x.id == app.list_filter.folder_id; });
            // A folder id that is not among the sidebar's folders leaves the title empty.
            if (f == app.sidebar_folders.end()) break;
            const std::string folder = role_display_name(f->role).value_or(f->name);
            std::string account;
            for (const auto &a : app.sidebar_accounts)
                if (a.id == f->account_id) account = a.kind == AccountKind::Local ? a.name : a.email;
            t.text = fmt::format("{} \u2014 {}", folder, account);
            break;
        }
        // show_list_panel hands these two to their own views before any header is drawn, so the
        // title stays empty for them.
        case ListFilter::Kind::Outbox:
        case ListFilter::Kind::LocalDrafts: break;
    }
    return t;
}

void show_sort_menu(App &app) {
    struct Entry {
        SortOrder sort;
        const char *bg, *en;
    };
    static constexpr Entry entries[] = {
        {SortOrder::DateDesc, "Дата — най-новите горе", "Date — newest first"},
        {SortOrder::DateAsc, "Дата — най-старите горе", "Date — oldest first"},
        {SortOrder::From, "Подател", "Sender"},
        {SortOrder::Subject, "Тема", "Subject"},
        {SortOrder::Size, "Размер", "Size"},
    };
    bool changed = false;
    for (const Entry &e : entries) {
        const bool on = app.settings.sort == e.sort;
        // radio_entry comes first in the condition so that every entry is drawn. Picking the order
        // already in use closes the menu but saves and requests nothing.
        if (radio_entry(static_cast<int>(e.sort), tr(e.bg, e.en), on, app.settings.dark) && !on) {
            app.settings.sort = e.sort;
            changed = true;
        }
    }
    if (!changed) return;
    // Runs after the loop, with the new order already in the settings, so the whole menu has been
    // drawn by the time they are applied and the list is requested again.
    app.engine->apply_settings(app.settings);
    app.request_list(UiClock::now());
}

// Lays the commands out from right to left, with `x` as the left edge of the item placed last.
// With `right` at 600, 30 point buttons and a gap of 8, Sort starts at 600 - 6 - 30 = 564 and the
// mark button at 564 - 8 - 30 = 526. list_header_width must follow the same steps.
void show_list_header(App &app, ListPanelState &state, float right, float centre_y) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float x = right - 6;

    // The Sort button and its menu.
    x -= icon_button_width(kSortIcon, "");
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y - 14));
    const bool sort_clicked = icon_button("##sort", kSortIcon, "", true);
    // The activation, id and rectangle are read straight after the button because ImGui answers
    // for the last item only. The tooltip, menu and mark button come in between before the id and
    // rectangle are used for the tab stop.
    const bool sort_pressed = ImGui::IsItemActivated();
    const ImGuiID sort_id = ImGui::GetItemID();
    const ImVec2 sort_min = ImGui::GetItemRectMin(), sort_max = ImGui::GetItemRectMax();
    tooltip(tr("Подреждане", "Sort"));
    if (menu_button_opens(sort_pressed, sort_clicked, state.sort_menu)) ImGui::OpenPopup("##sort-menu");
    // The pivot (1, 0) puts the menu's top right corner on the button's bottom right one, so it
    // grows to the left, into the panel.
    ImGui::SetNextWindowPos(ImVec2(sort_max.x, sort_max.y), ImGuiCond_Always, ImVec2(1, 0));
    const bool open = ImGui::BeginPopup("##sort-menu");
    if (open) {
        // EndPopup may be called only when BeginPopup returned true.
        show_sort_menu(app);
        ImGui::EndPopup();
    }
    // Asked again after the menu was drawn, since a choice made in it closes the popup: `open` is
    // then still true while the popup is already gone, and the next press must find it closed.
    state.sort_menu.menu_was_open = open && ImGui::IsPopupOpen("##sort-menu");

    // Mark all as read, for a folder (also while a search is shown in it).
    if (app.list_filter.kind == ListFilter::Kind::Folder) {
        x -= gap + icon_button_width(kMarkReadIcon, "");
        ImGui::SetCursorScreenPos(ImVec2(x, centre_y - 14));
        if (icon_button("##mark-all-read", kMarkReadIcon, "", true)) app.engine->mark_folder_read(app.list_filter.folder_id);
        tab_stop();
        tooltip(tr("Маркирай всички като прочетени", "Mark all as read"));
    }
    // Drawn from the right, Tab goes from the left: Sort after the mark button.
    tab_stop(sort_id, ImRect(sort_min, sort_max));

    // The number of selected messages.
    if (const std::string text = selection_count_text(app); !text.empty()) {
        // Measured as in list_header_width, with the default font and size, so the reserved room
        // fits.
        const ImVec2 ext = measure_text(nullptr, 0, text);
        x -= gap + ext.x;
        ImGui::SetCursorScreenPos(ImVec2(x, centre_y - ext.y / 2));
        text_label(text, nullptr, 0, &kAccent);
    }
}

// Draws the title from the left and the commands from the right on one centre line. The title
// comes first because the back button needs the edge where its text really ended; its width limit
// is worked out beforehand from what will stand to its right.
void show_search_header(App &app, ListPanelState &state) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Half of the 26 point row height that show_list_panel counts on when it places the divider.
    const float centre_y = origin.y + 13;
    const ListTitle title = list_title(app);
    const float x = origin.x + 12;
    ImFont *bold = font_family(FontFamily::Bold);
    // A fixed sample gives the line height, so the title does not shift up or down with the
    // letters it contains.
    const float line = measure_text(bold, 14, "Ag").y;
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y - line / 2));
    const Rgba colour = title.ai_list ? kAccent : palette(app.settings.dark).text;
    // The AI list's ✕ follows the title: its room is kept, and that of the
    // buttons right of it, however wide they are.
    constexpr float kBackGap = 8, kBackSide = 24;
    // With 30 point Sort and mark buttons and a spacing of 8, the commands take 6 + 30 + 8 + 30 =
    // 74, and the back button with its gaps 8 + 24 + 8 = 40. The 114 wins over the title's own
    // 110. A selection count raises it further.
    const float reserve = title.ai_list ? std::max(title.reserve, kBackGap + kBackSide + ImGui::GetStyle().ItemSpacing.x +
                                                                      list_header_width(app))
                                        : title.reserve;
    const ItemResponse label = show_truncated_label(title.text, bold, 14, colour, right - x - reserve);
    if (title.ai_list) {
        ImGui::SetCursorScreenPos(ImVec2(label.max.x + kBackGap, centre_y - kBackSide / 2));
        const bool back = text_button("##ai-list-back", "\u2715", true, ImVec2(kBackSide, kBackSide));
        tab_stop();
        if (back) {
            // The list filter was never changed by the AI list, so an empty search is enough to
            // return to the folder. The selection goes too, as it was made among the rows being
            // left. The title drawn above stays for the rest of this frame.
            app.active_search.clear();
            app.selection.clear();
            app.request_list(UiClock::now());
        }
        tooltip(tr("Обратно към папката", "Back to the folder"));
    }
    show_list_header(app, state, right, centre_y);
}

void show_empty_list(App &app) {
    const Palette &p = palette(app.settings.dark);
    // Centred on the whole window rather than on the room right of the cursor.
    const float left = ImGui::GetWindowPos().x, width = ImGui::GetWindowWidth();
    const float cx = left + width / 2;
    const float top = ImGui::GetCursorScreenPos().y;
    ImDrawList *d = ImGui::GetWindowDrawList();
    const IconText envelope = icon_text(kEnvelope);
    const ImVec2 icon = envelope.measure(42);
    envelope.draw(d, 42, ImVec2(cx, top + icon.y / 2), p.muted);
    // all_of is true for an empty range, so having no accounts at all also leads to the "Add
    // account" button.
    const bool only_local = std::all_of(app.sidebar_accounts.begin(), app.sidebar_accounts.end(),
                                        [](const Account &a) { return a.kind == AccountKind::Local; });
    // The missing account outranks the search: with only local accounts, a search that finds
    // nothing still shows the invitation to add one.
    const std::string text = only_local              ? tr("Добави имейл акаунт, за да започнеш.",
                                                          "Add an email account to get started.")
                             : !app.active_search.empty() ? tr("Нищо не е намерено.", "Nothing found.")
                                                          : tr("Няма писма тук.", "No messages here.");
    const ImVec2 ext = measure_text(nullptr, 0, text);
    const float text_top = top + icon.y + 6;
    ImGui::SetCursorScreenPos(ImVec2(cx - ext.x / 2, text_top));
    text_label(text, nullptr, 0, &p.muted);
    if (only_local) {
        const std::string add = tr("Добави акаунт", "Add account");
        // The button's width is worked out in advance, its label and the frame padding on both
        // sides, because its left edge must be set before it is drawn.
        const float w = measure_text(nullptr, 0, add).x + 2 * ImGui::GetStyle().FramePadding.x;
        ImGui::SetCursorScreenPos(ImVec2(cx - w / 2, text_top + ext.y + ImGui::GetStyle().ItemSpacing.y));
        const bool clicked = text_button("##add-account", add);
        tab_stop();
        if (clicked) open_account_editor(app.dialogs, std::nullopt);
    }
}

// Works in two coordinate systems: `list.tops` counts from the top of the content, while drawing
// needs screen positions, which are those plus `T`. `T` already includes the scroll offset. The
// tops must ascend, since the first item is found by binary search and both loops stop at the
// first top below the viewport.
void show_message_list(App &app, const DisplayList &list, std::optional<size_t> target) {
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float L = origin.x, T = origin.y, R = L + ImGui::GetContentRegionAvail().x;
    // 1: the whole content height, so the scroll area knows the list's extent.
    ImGui::Dummy(ImVec2(R - L, list.content_height));
    // 2: the selected row into view, moving as little as needed.
    if (target && *target < list.items.size()) {
        const float top = T + list.tops[*target];
        // ImGui applies the new scroll position when the window next begins, so this frame is
        // still drawn at the old one.
        ImGui::ScrollToRect(window, ImRect(L, top, R, top + list.heights[*target]), ImGuiScrollFlags_KeepVisibleEdgeY);
    }
    // 3: the first item: one before those whose top + 66 lies above the viewport.
    const float view_top = window->InnerClipRect.Min.y - T, view_bottom = window->InnerClipRect.Max.y - T;
    // With 66 point rows at 0, 66, 132 and 198 and a viewport starting at 150, the search looks
    // for a top of at least 84 and finds index 2. Stepping back gives index 1, so drawing starts
    // one row above the first visible one.
    const auto above = std::lower_bound(list.tops.begin(), list.tops.end(), view_top - kRowHeight);
    size_t first = static_cast<size_t>(above - list.tops.begin());
    // Also brings the index back into range when every top lies before the searched value and the
    // search returned the end.
    if (first > 0) --first;

    // The list is one stop of the Tab order, Up and Down move within it: the
    // selected message's row when it is drawn, else the first row drawn.
    std::optional<size_t> stop;
    // Walks the same span as the drawing loop below, ahead of it, because each row must be told
    // while it is drawn whether it is the tab stop.
    for (size_t i = first; i < list.items.size() && list.tops[i] <= view_bottom; ++i) {
        const ListItem &item = list.items[i];
        if (item.kind != ListItem::Kind::Row || item.index >= app.rows.size()) continue;
        // The first row is taken as a fallback and replaced if the selected one turns up. With
        // nothing selected the comparison is false for every row, so the fallback stands.
        if (!stop || app.rows[item.index].id == app.selected) stop = i;
        if (app.rows[item.index].id == app.selected) break;
    }
    // The rows drawn: their items, places and messages.
    struct DrawnRow {
        ImGuiID item;
        ImRect rect;
        int64_t id;
    };
    // Gathered for the focus step after the loop, which needs the ImGui id and place of the
    // selected row. The message id is stored by value, as the rows may change meanwhile.
    std::vector<DrawnRow> drawn;

    const Palette &p = palette(app.settings.dark);
    const Rgba heading_hover = app.settings.dark ? rgb(0x2A2C31) : rgb(0xECECEF);
    ImDrawList *d = window->DrawList;
    ImFont *normal = font_family(FontFamily::Proportional), *bold = font_family(FontFamily::Bold);
    for (size_t i = first; i < list.items.size(); ++i) {
        if (list.tops[i] > view_bottom) break;
        const ListItem &item = list.items[i];
        const ImRect rect(L, T + list.tops[i], R, T + list.tops[i] + list.heights[i]);
        const float mid = (rect.Min.y + rect.Max.y) / 2;
        switch (item.kind) {
            case ListItem::Kind::Row: {
                // An action earlier in this frame may have shortened the rows.
                if (item.index >= app.rows.size()) break;
                // Read before the row is drawn, because drawing can run an action that removes
                // rows, after which the index may name another message or none.
                const int64_t id = app.rows[item.index].id;
                // The row is passed as a copy for the same reason: a reference into `app.rows`
                // would dangle once the vector is changed. `i == stop` is false when there is no
                // stop.
                drawn.push_back({show_message_row(app, rect, item.index, MessageRow(app.rows[item.index]), i == stop),
                                 rect, id});
                break;
            }
            case ListItem::Kind::Others:
                draw_text(d, normal, 11.5f, ImVec2(L + 30, mid), p.muted, tr("Останали", "Others"),
                          TextAnchor::LeftCentre);
                d->AddLine(ImVec2(L + 100, mid), ImVec2(R - 12, mid), to_imu32(divider_colour(app.settings.dark)), 1);
                break;
            case ListItem::Kind::Heading: {
                // Read once before the click is handled, so the arrow, the count and the toggle
                // all go by the same state.
                const bool collapsed = app.collapsed_groups.contains(item.group);
                ImGui::SetCursorScreenPos(rect.Min);
                // The named scope keeps the group number from meeting another integer id pushed in
                // this window.
                ImGui::PushID("group-heading");
                ImGui::PushID(static_cast<int>(item.group));
                const bool released = ImGui::InvisibleButton("##heading", rect.GetSize());
                ImGui::PopID();
                ImGui::PopID();
                // Belongs to the heading's button, so it and the focus query come before anything
                // else is submitted.
                tab_stop();
                const bool focused = item_keyboard_focused();
                if (ImGui::IsItemHovered()) d->AddRectFilled(rect.Min, rect.Max, to_imu32(heading_hover));
                icon_text(collapsed ? kChevronRight : kChevronDown).draw(d, 8, ImVec2(L + 16, mid), p.muted);
                draw_text(d, bold, 12.5f, ImVec2(L + 30, mid), p.text, group_heading(item.group), TextAnchor::LeftCentre);
                // For a heading, `item.index` is the number shown at its right end while
                // collapsed, not a position in `app.rows` as it is for a row.
                if (collapsed)
                    draw_text(d, normal, 12, ImVec2(R - 12, mid), p.muted, std::to_string(item.index),
                              TextAnchor::RightCentre);
                // Painted last so that neither the hover fill nor the text covers it.
                if (focused) paint_focus_ring(rect);
                // Only the set of collapsed groups changes here. `list` was built before this
                // call, so the rows appear or vanish when the next frame asks for its display
                // list.
                if (clicked_without_drag(released)) {
                    if (collapsed) {
                        app.collapsed_groups.erase(item.group);
                    } else {
                        app.collapsed_groups.insert(item.group);
                    }
                }
                break;
            }
        }
    }
    // The keyboard focus on a row follows the selection that Up and Down move.
    const ImGuiContext &g = *GImGui;
    const auto selected = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnRow &r) { return r.id == app.selected; });
    const bool on_row = std::any_of(drawn.begin(), drawn.end(), [&](const DrawnRow &r) { return r.item == g.NavId; });
    // Moves the focus only from one drawn row to another. Focus on a heading or in another window
    // stays where it is, and so does focus on a row while the selected one is outside the drawn
    // span.
    if (keyboard_focus_shown() && g.NavWindow == window && on_row && selected != drawn.end() && selected->item != g.NavId)
        move_keyboard_focus(selected->item, selected->rect);
    // The rows and headings moved the cursor about; this puts it back at the end of the content,
    // where the Dummy had left it.
    ImGui::SetCursorScreenPos(ImVec2(L, T + list.content_height));
}

int show_list_panel(App &app, ListPanelState &state) {
    switch (app.list_filter.kind) {
        case ListFilter::Kind::Outbox: show_outbox_view(app); return 0;
        case ListFilter::Kind::LocalDrafts: show_drafts_view(app); return 0;
        default: break;
    }
    const float left = ImGui::GetWindowPos().x, right = left + ImGui::GetWindowWidth();
    const ImVec2 row = ImGui::GetCursorScreenPos();
    show_search_header(app, state);
    // 3: 2 points under the header row (at least 26 high), the divider, which takes no room.
    const float y = row.y + 26 + 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(left, y), ImVec2(right, y), to_imu32(divider_colour(app.settings.dark)),
                                        1);
    ImGui::SetCursorScreenPos(ImVec2(row.x, y));
    if (app.rows.empty()) {
        // 4: the empty state 70 points lower, centred.
        ImGui::SetCursorScreenPos(ImVec2(row.x, y + 70));
        show_empty_list(app);
        return 0;
    }
    // 5, 6: the display list of this frame, and the selected row as the scroll target.
    const DisplayList &list = state.display.get(app.rows, app.settings.sort, local_day(wall_now()),
                                                app.collapsed_groups, app.important_senders);
    std::optional<size_t> target;
    // The request is cleared on reading, whether or not the row is found, so a later scroll by the
    // user is not pulled back. An empty list returns earlier and leaves the request waiting for a
    // frame that has rows.
    if (std::exchange(app.scroll_to_selection, false) && app.selected) {
        // A selected message without a row in the display list gives no target, and the list then
        // stays where it is.
        for (size_t i = 0; i < list.items.size() && !target; ++i)
            if (list.items[i].kind == ListItem::Kind::Row && list.items[i].index < app.rows.size() &&
                app.rows[list.items[i].index].id == *app.selected)
                target = i;
    }
    // 7: the scroll area over the rest of the panel.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild("##message-list", ImVec2(0, 0), false)) show_message_list(app, list, target);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    return 0;
}

}  // namespace corvid
