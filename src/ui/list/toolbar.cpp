// The toolbar: its elements left to right, the reply group's place and the menus.
#include "ui/list/toolbar.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/local_time.h"
#include "base/text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/list/message_menus.h"

namespace corvid {
namespace {

// Draws the toolbar from left to right each frame and runs what its buttons ask for. show_toolbar
// takes the chosen ids once at the start, and the enabled states, actions and menus that concern
// messages work from that copy. A Row carries the running x: place, draw the element, then
// advance, with take in between when a menu follows, as the menu brings items of its own. New,
// Refresh, Mark, Archive and Delete act on the App or its engine directly, while Reply, Reply all
// and Forward are only noted in the result for the caller. ToolbarState keeps each menu's opener
// between frames.
constexpr char32_t kNew = 0xE710, kRefresh = 0xE72C, kChevron = 0xE70D, kReply = 0xE97A, kReplyAll = 0xE8C2,
                   kForward = 0xE72D, kMark = 0xE8C3, kArchive = 0xE7B8, kSnooze = 0xE823, kMove = 0xE8DE,
                   kDelete = 0xE74D;

// Lays the elements out left to right at one height, with the gap after each.
struct Row {
    // `x` is the left edge of the next element and `gap` the space that advance adds after the
    // current one.
    float x, top, gap = 4;
    std::optional<float> taken;  // the right edge of the last element, kept before its menu is drawn
    void place() const { ImGui::SetCursorScreenPos(ImVec2(x, top)); }
    void take() { taken = ImGui::GetItemRectMax().x; }
    // Uses the edge kept by take, else that of the last item, and then forgets it so that it
    // cannot serve the next element. An element ending at 200 with a gap of 4 puts the next at
    // 204.
    void advance() { x = taken.value_or(ImGui::GetItemRectMax().x) + gap, taken.reset(); }
};

// A chevron button: the glyph alone, 8 points, muted (at half strength when disabled).
bool chevron_button(const char *id, bool enabled, bool dark) {
    const Palette &p = palette(dark);
    const Rgba colour = enabled ? p.muted : straight_alpha(dark ? Rgba{77, 78, 81, 128} : Rgba{53, 54, 56, 128});
    const ImVec2 at = ImGui::GetCursorScreenPos(), size(14, 28);
    // Every chevron's button has the same inner name, so the caller's id must be pushed to tell
    // them apart.
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    const bool released = ImGui::InvisibleButton("##chevron", size);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    ImGui::EndDisabled();
    ImGui::PopID();
    // From here on the function only paints and submits no further item. Callers rely on this:
    // they read IsItemActivated and the item's rectangle for the chevron after it returns.
    ImDrawList *d = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    if (enabled && (hovered || held))
        d->AddRectFilled(at, end, ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                         ImGui::GetStyle().FrameRounding);
    const IconText glyph = icon_text(kChevron);
    paint_text(d, glyph.font, 8, ImVec2(at.x + size.x / 2, at.y + size.y / 2), colour, glyph.text, TextAnchor::Centre);
    if (drawn_text_logging()) record_drawn_text({"", kChevron, at, end, colour, enabled, true});
    return enabled && clicked_without_drag(released);
}

// One menu anchored under its opener; toggled by it.
template <class Body>
void dropdown(const char *id, MenuOpener &state, bool pressed, bool clicked, ImVec2 anchor, Body body) {
    // Must run before menu_was_open is renewed below, since it needs the value of the previous
    // frame. A press outside a pop-up makes the toolkit close it, so the stored value tells that
    // the menu was open until then.
    if (menu_button_opens(pressed, clicked, state)) ImGui::OpenPopup(id);
    // Set on every frame, so an open menu follows its opener when the toolbar's layout shifts.
    ImGui::SetNextWindowPos(anchor);
    const bool open = ImGui::BeginPopup(id);
    if (open) {
        body();
        ImGui::EndPopup();
    }
    // Asked again after the body, because an entry chosen there may have closed the pop-up in this
    // very frame.
    state.menu_was_open = open && ImGui::IsPopupOpen(id);
}

}  // namespace

// Gives the space to add to `c` so that the reply group starts at the reader's edge, but no
// further right than 800 points before `right` and at least 10 points after `c`. For c = 300, a
// reader at 700 and right = 1600 it is 400; with right = 1000 the limit is 200, so c + 10 wins and
// it is 10.
float reply_group_space(float c, float reader_start_x, float right) {
    const float target = std::max(c + 10, std::min(reader_start_x, right - 800));
    const float space = target - c;
    // A space of 900 or more is dropped altogether, not shortened. Written as a negation, the test
    // also turns a NaN into 0.
    if (!(space > 0 && space < 900)) return 0;
    // Rounds to steps of 1/32 point: 100.02 becomes 100.03125.
    return std::round(space * 32) / 32;
}

std::string last_check_text(const App &app) {
    std::optional<int64_t> newest;
    // The first account that is not local seeds the maximum with its own time, so `newest` stays
    // empty only when there is no such account.
    for (const Account &a : app.sidebar_accounts)
        if (a.kind != AccountKind::Local) newest = std::max(newest.value_or(a.last_sync), a.last_sync);
    // Without such an account, or with no sync time above 0, only the shortcut is shown.
    if (!newest || *newest < 1) return "F5";
    std::string time;
    if (const auto l = to_local(*newest)) {
        // Two digits each, with leading zeros: 9 hours 5 minutes gives "09:05".
        time.push_back(static_cast<char>('0' + l->hour / 10));
        time.push_back(static_cast<char>('0' + l->hour % 10));
        time.push_back(':');
        time.push_back(static_cast<char>('0' + l->minute / 10));
        time.push_back(static_cast<char>('0' + l->minute % 10));
    }
    return "F5 \u00B7 " + tr("последна проверка", "last check") + " " + time;
}

// Looks only at rows now in the list: a chosen id without a row there does not count as unread.
// One unread row among the chosen is enough.
bool any_chosen_unread(const App &app, const std::vector<int64_t> &chosen) {
    return std::any_of(app.rows.begin(), app.rows.end(), [&](const MessageRow &r) {
        return !r.seen && std::find(chosen.begin(), chosen.end(), r.id) != chosen.end();
    });
}

// The order of the blocks is the order on screen, as each starts where the one before left row.x.
// Each frame builds a fresh result, so an action is reported only in the frame of its click.
ToolbarResult show_toolbar(App &app, ToolbarState &state, ImVec2 min, ImVec2 max) {
    ToolbarResult result;
    const bool dark = app.settings.dark;
    const std::vector<int64_t> chosen = app.selected_ids();
    const bool has_chosen = !chosen.empty();
    const bool message_open = app.reader_view != nullptr;
    const bool checking = !app.checking_accounts.empty();
    const bool unread = any_chosen_unread(app, chosen);
    refresh_time_zone();

    // The top lies 14 points above the middle, which centres elements 28 points high: a toolbar
    // from 0 to 48 gives 10.
    Row row{min.x + 6, (min.y + max.y) / 2 - 14, 4, std::nullopt};
    // 1: New, with its menu on the arrow part; 6 more points after it.
    row.place();
    const SplitButtonResult add = split_button("##new", kNew, tr("Ново", "New"));
    if (add.main_clicked) app.compose_new_message();
    // The split button has two parts, so x is set from the arrow's right edge instead of by
    // advance: 4 + 6 = 10 points follow it.
    row.x = add.arrow.max.x + row.gap + 6;
    dropdown("##new-menu", state.new_menu, add.arrow.pressed, add.arrow.clicked, ImVec2(add.arrow.min.x, add.arrow.max.y),
             [&] { show_new_dropdown(app); });

    // 2-4: Refresh, its chevron, the spinner while accounts are checked.
    row.place();
    if (icon_button("##refresh", kRefresh, checking ? tr("Проверка…", "Checking…") : tr("Обнови", "Refresh"), true))
        app.engine->check_all_now();
    // Belongs to the button just drawn, so it has to come before the next element.
    hover_text(last_check_text(app));
    row.advance();
    row.x += 4 - row.gap;
    row.place();
    const bool refresh_chevron = chevron_button("##refresh-more", true, dark);
    row.take();
    // The arguments still describe the chevron, as they are evaluated before the menu is drawn.
    dropdown("##refresh-menu", state.refresh_menu, ImGui::IsItemActivated(), refresh_chevron,
             ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_refresh_dropdown(app); });
    row.advance();
    if (checking) {
        const float side = 26;
        const ImVec2 c(row.x + side / 2, (min.y + max.y) / 2);
        ImDrawList *d = ImGui::GetWindowDrawList();
        // The start angle grows by 6 radians a second, about one turn a second; the arc spans 4.2
        // radians, two thirds of a circle.
        const float start = static_cast<float>(ImGui::GetTime()) * 6.f;
        d->PathArcTo(c, side / 2 - 4, start, start + 4.2f, 24);
        d->PathStroke(to_imu32(kAccent), 0, 2.5f);
        ImGui::SetCursorScreenPos(ImVec2(row.x, c.y - side / 2));
        // Path drawing submits no item, so this reserves the square and gives advance a rectangle
        // to read.
        ImGui::Dummy(ImVec2(side, side));
        row.advance();
        // Asks for the next frame after 33 ms, about 30 a second, and only while the spinner
        // turns.
        result.repaint_ms = 33;
    }

    // The reply group at the reader's left edge, when there is room.
    row.x += reply_group_space(row.x, app.reader_start_x, max.x);
    row.gap = 12;
    row.place();
    // Needs an open message, not a selection; the buttons after the separator need chosen messages
    // instead.
    if (icon_button("##reply", kReply, tr("Отговор", "Reply"), message_open)) result.actions.reply = true;
    hover_text("Ctrl+R");
    row.advance();
    row.place();
    if (icon_button("##reply-all", kReplyAll, tr("До всички", "Reply all"), message_open)) result.actions.reply_all = true;
    hover_text("Ctrl+Shift+R");
    row.advance();
    row.place();
    if (icon_button("##forward", kForward, tr("Препрати", "Forward"), message_open)) result.actions.forward = true;
    hover_text("Ctrl+F");
    row.advance();
    // Takes back all but 4 points of the gap, so that the chevron sits close to its button. If
    // Forward ends at 500, advance gives 512 and this makes it 504.
    row.x += 4 - row.gap;
    row.place();
    const bool forward_chevron = chevron_button("##forward-more", message_open, dark);
    row.take();
    dropdown("##forward-menu", state.forward_menu, ImGui::IsItemActivated(), forward_chevron,
             ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_forward_dropdown(app); });
    row.advance();

    // 9: the separator.
    {
        row.place();
        // The separator is 22 points high, less than the buttons, so it gets its own top, 11
        // points above the middle.
        const ImVec2 at(row.x, (min.y + max.y) / 2 - 11);
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(9, 22));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 4.5f, at.y), ImVec2(at.x + 4.5f, at.y + 22),
                                            to_imu32(dark ? rgb(0x2E3035) : rgb(0xDDDDE2)), 1);
        row.advance();
    }

    // 10, 11: Mark and its menu.
    row.place();
    // `unread` is the new value of "seen": with any unread row among the chosen, all become read;
    // otherwise all become unread. The hover text follows the same value.
    if (icon_button("##mark", kMark, tr("Маркирай", "Mark"), has_chosen))
        app.engine->set_messages_flag(chosen, "seen", unread);
    hover_text(unread ? tr("Като прочетено (Ctrl+Q)", "As read (Ctrl+Q)")
                      : tr("Като непрочетено (Ctrl+U)", "As unread (Ctrl+U)"));
    row.advance();
    row.x += 4 - row.gap;
    row.place();
    const bool mark_chevron = chevron_button("##mark-more", has_chosen, dark);
    row.take();
    dropdown("##mark-menu", state.mark_menu, ImGui::IsItemActivated(), mark_chevron,
             ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_mark_dropdown(app, chosen); });
    row.advance();

    // 12: Archive takes the rows off the list at once.
    row.place();
    if (icon_button("##archive", kArchive, tr("Архив", "Archive"), has_chosen)) {
        // Goes by the copied ids, so erasing rows does not change what is passed to the engine
        // after it.
        std::erase_if(app.rows, [&](const MessageRow &r) {
            return std::find(chosen.begin(), chosen.end(), r.id) != chosen.end();
        });
        app.engine->archive_messages(chosen);
    }
    hover_text("Ctrl+Shift+A");
    row.advance();

    // 13, 14: Snooze and Move open their menus.
    row.place();
    // Has no action of its own: the click only goes to dropdown, which opens the menu under the
    // button. Move works the same way.
    const bool snooze = icon_button("##snooze", kSnooze, tr("Отложи", "Snooze"), has_chosen);
    row.take();
    dropdown("##snooze-menu", state.snooze_menu, ImGui::IsItemActivated(), snooze,
             ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_snooze_dropdown(app, chosen); });
    row.advance();
    row.place();
    const bool move = icon_button("##move", kMove, tr("Премести", "Move"), has_chosen);
    row.take();
    dropdown("##move-menu", state.move_menu, ImGui::IsItemActivated(), move,
             ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_move_dropdown(app, chosen); });
    row.advance();

    // 15: Delete, permanently with Shift.
    row.place();
    // Shift is read in the frame of the click. Unlike Archive, this passes no ids and leaves the
    // choice of messages to delete_selected.
    if (icon_button("##delete", kDelete, tr("Изтрий", "Delete"), has_chosen))
        app.delete_selected(ImGui::GetIO().KeyShift);
    hover_text(tr("Delete  (Shift+Delete — окончателно)", "Delete  (Shift+Delete — permanently)"));
    return result;
}

}  // namespace corvid
