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

constexpr char32_t kNew = 0xE710, kRefresh = 0xE72C, kChevron = 0xE70D, kReply = 0xE97A, kReplyAll = 0xE8C2,
                   kForward = 0xE72D, kMark = 0xE8C3, kArchive = 0xE7B8, kSnooze = 0xE823, kMove = 0xE8DE,
                   kDelete = 0xE74D;

// Lays the elements out left to right at one height, with the gap after each.
struct Row {
    float x, top, gap = 4;
    std::optional<float> taken;  // the right edge of the last element, kept before its menu is drawn
    void place() const { ImGui::SetCursorScreenPos(ImVec2(x, top)); }
    void take() { taken = ImGui::GetItemRectMax().x; }
    void advance() { x = taken.value_or(ImGui::GetItemRectMax().x) + gap, taken.reset(); }
};

// A chevron button: the glyph alone, 8 points, muted (at half strength when disabled).
bool chevron_button(const char *id, bool enabled, bool dark) {
    const Palette &p = palette(dark);
    const Rgba colour = enabled ? p.muted : straight_alpha(dark ? Rgba{77, 78, 81, 128} : Rgba{53, 54, 56, 128});
    const ImVec2 at = ImGui::GetCursorScreenPos(), size(14, 28);
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    const bool released = ImGui::InvisibleButton("##chevron", size);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    ImGui::EndDisabled();
    ImGui::PopID();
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

// Where a menu under its opener goes: at the opener's left edge, moved left
// as far as its width needs to end inside the window, with the toolkit's
// margin for pop-ups at the window's edge.
ImVec2 menu_position(ImGuiID id, ImVec2 anchor) {
    float width = 0;
    for (const ImGuiPopupData &popup : GImGui->OpenPopupStack)
        if (popup.PopupId == id && popup.Window)
            width = std::max(popup.Window->Size.x, ImGui::CalcWindowNextAutoFitSize(popup.Window).x);
    const ImGuiViewport *view = ImGui::GetMainViewport();
    const float margin = ImGui::GetStyle().DisplaySafeAreaPadding.x;
    const float right = view->WorkPos.x + view->WorkSize.x - margin;
    return ImVec2(std::max(view->WorkPos.x + margin, std::min(anchor.x, right - width)), anchor.y);
}

// One menu anchored under its opener; toggled by it.
template <class Body>
void dropdown(const char *id, MenuOpener &state, bool pressed, bool clicked, ImVec2 anchor, Body body) {
    if (menu_button_opens(pressed, clicked, state)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(menu_position(ImGui::GetID(id), anchor));
    const bool open = ImGui::BeginPopup(id);
    if (open) {
        body();
        ImGui::EndPopup();
    }
    state.menu_was_open = open && ImGui::IsPopupOpen(id);
}

// What a toolbar button reported, read before its hover text is drawn.
struct ButtonResponse {
    bool clicked = false, activated = false;
    ImVec2 min, max;
};

// A labelled button of the toolbar, or its icon alone with the label as its
// hover text (also while disabled, so that the icon can be told); `hover` is
// the button's own hover text, shown while it is enabled.
ButtonResponse toolbar_button(const char *id, char32_t icon, const std::string &label, bool enabled, bool icon_only,
                              const std::string &hover) {
    ButtonResponse r;
    r.clicked = icon_button(id, icon, icon_only ? std::string_view() : std::string_view(label), enabled);
    r.activated = ImGui::IsItemActivated();
    r.min = ImGui::GetItemRectMin(), r.max = ImGui::GetItemRectMax();
    if (!icon_only) {
        hover_text(hover);
    } else if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        text_label(label);
        if (enabled && !hover.empty()) text_label(hover);
        ImGui::EndTooltip();
    }
    return r;
}

constexpr float kChevronWidth = 14, kChevronGap = 4, kGroupGap = 12, kSeparatorWidth = 9, kSpinnerSide = 26;

// The width of the first `shown` of Reply … Delete with the last
// `icon_only` labelled buttons as their icon alone.
float group_width(const ToolbarWidths &w, int icon_only, int shown) {
    float x = 0;
    for (int i = 0; i < shown; ++i) {
        if (i > 0) x += kGroupGap;
        if (i == 3) x += kSeparatorWidth + kGroupGap;  // the separator before Mark
        x += w.group[i][static_cast<int>(w.group.size()) - i <= icon_only ? 1 : 0];
        if (i == 2 || i == 3) x += kChevronGap + kChevronWidth;  // Forward's and Mark's chevrons
    }
    return x;
}

}  // namespace

ToolbarPlan plan_toolbar(const ToolbarWidths &w, float left, float reader_start_x, float right) {
    constexpr int kGroup = 8, kLabelled = kGroup + 1;
    // Where Reply would follow the Refresh group at the ordinary gap.
    const auto after_refresh = [&](bool icon) {
        return left + w.lead + w.refresh[icon ? 1 : 0] + kChevronGap + kChevronWidth + 4 +
               (w.spinner ? kSpinnerSide + 4 : 0);
    };
    const float c = after_refresh(false);
    const float rule = reply_group_space(c, reader_start_x, right);
    if (c + rule + group_width(w, 0, kGroup) <= right) return {rule, 0, kGroup};
    const float closest = std::min(rule, 10.f);
    for (int k = 0; k <= kLabelled; ++k) {
        const float at = after_refresh(k == kLabelled), need = group_width(w, k, kGroup);
        const float space = std::clamp(std::floor((right - need - at) * 32) / 32, closest, std::max(rule, closest));
        if (at + space + need <= right) return {space, k, kGroup};
    }
    const float at = after_refresh(true);
    int shown = kGroup - 1;
    while (shown > 0 && at + closest + group_width(w, kLabelled, shown) > right) --shown;
    return {closest, kLabelled, shown};
}

float reply_group_space(float c, float reader_start_x, float right) {
    const float target = std::max(c + 10, std::min(reader_start_x, right - 800));
    const float space = target - c;
    if (!(space > 0 && space < 900)) return 0;
    return std::round(space * 32) / 32;
}

std::string last_check_text(const App &app) {
    std::optional<int64_t> newest;
    for (const Account &a : app.sidebar_accounts)
        if (a.kind != AccountKind::Local) newest = std::max(newest.value_or(a.last_sync), a.last_sync);
    if (!newest || *newest < 1) return "F5";
    std::string time;
    if (const auto l = to_local(*newest)) {
        time.push_back(static_cast<char>('0' + l->hour / 10));
        time.push_back(static_cast<char>('0' + l->hour % 10));
        time.push_back(':');
        time.push_back(static_cast<char>('0' + l->minute / 10));
        time.push_back(static_cast<char>('0' + l->minute % 10));
    }
    return "F5 \u00B7 " + tr("последна проверка", "last check") + " " + time;
}

bool any_chosen_unread(const App &app, const std::vector<int64_t> &chosen) {
    return std::any_of(app.rows.begin(), app.rows.end(), [&](const MessageRow &r) {
        return !r.seen && std::find(chosen.begin(), chosen.end(), r.id) != chosen.end();
    });
}

ToolbarResult show_toolbar(App &app, ToolbarState &state, ImVec2 min, ImVec2 max) {
    ToolbarResult result;
    const bool dark = app.settings.dark;
    const std::vector<int64_t> chosen = app.selected_ids();
    const bool has_chosen = !chosen.empty();
    const bool message_open = app.reader_view != nullptr;
    const bool checking = !app.checking_accounts.empty();
    const bool unread = any_chosen_unread(app, chosen);
    refresh_time_zone();

    // The labelled buttons, Refresh first; the plan says which show their
    // icon alone and how many of the reply group and after it fit at all.
    struct Labelled {
        const char *id;
        char32_t icon;
        std::string label;
    };
    const Labelled labelled[] = {
        {"##refresh", kRefresh, checking ? tr("Проверка…", "Checking…") : tr("Обнови", "Refresh")},
        {"##reply", kReply, tr("Отговор", "Reply")},
        {"##reply-all", kReplyAll, tr("До всички", "Reply all")},
        {"##forward", kForward, tr("Препрати", "Forward")},
        {"##mark", kMark, tr("Маркирай", "Mark")},
        {"##archive", kArchive, tr("Архив", "Archive")},
        {"##snooze", kSnooze, tr("Отложи", "Snooze")},
        {"##move", kMove, tr("Премести", "Move")},
        {"##delete", kDelete, tr("Изтрий", "Delete")},
    };
    constexpr int kLabelled = static_cast<int>(std::size(labelled));
    const std::string new_label = tr("Ново", "New");
    ToolbarWidths widths;
    widths.lead = 6 + measure_text(font_family(FontFamily::Proportional), 13.5f, new_label).x + 66 + 10;
    widths.refresh = {icon_button_width(kRefresh, labelled[0].label), icon_button_width(kRefresh, "")};
    widths.spinner = checking;
    for (size_t i = 0; i < widths.group.size(); ++i)
        widths.group[i] = {icon_button_width(labelled[i + 1].icon, labelled[i + 1].label),
                           icon_button_width(labelled[i + 1].icon, "")};
    const ToolbarPlan plan = plan_toolbar(widths, min.x, app.reader_start_x, max.x);
    // Draws labelled button `i` at the row's place.
    const auto button = [&](Row &row, int i, bool enabled, const std::string &hover) {
        row.place();
        const Labelled &b = labelled[i];
        const ButtonResponse r = toolbar_button(b.id, b.icon, b.label, enabled, i >= kLabelled - plan.icon_only, hover);
        row.taken = r.max.x;  // a hover text drawn after it is the toolkit's last item now
        return r;
    };
    // Whether Reply … Delete's element `i` (0 for Reply) is drawn.
    const auto shown = [&](int i) { return i < plan.shown; };

    Row row{min.x + 6, (min.y + max.y) / 2 - 14, 4, std::nullopt};
    // 1: New, with its menu on the arrow part; 6 more points after it.
    row.place();
    const SplitButtonResult add = split_button("##new", kNew, new_label);
    if (add.main_clicked) app.compose_new_message();
    row.x = add.arrow.max.x + row.gap + 6;
    dropdown("##new-menu", state.new_menu, add.arrow.pressed, add.arrow.clicked, ImVec2(add.arrow.min.x, add.arrow.max.y),
             [&] { show_new_dropdown(app); });

    // 2-4: Refresh, its chevron, the spinner while accounts are checked.
    if (button(row, 0, true, last_check_text(app)).clicked) app.engine->check_all_now();
    row.advance();
    row.x += 4 - row.gap;
    row.place();
    const bool refresh_chevron = chevron_button("##refresh-more", true, dark);
    row.take();
    dropdown("##refresh-menu", state.refresh_menu, ImGui::IsItemActivated(), refresh_chevron,
             ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_refresh_dropdown(app); });
    row.advance();
    if (checking) {
        const float side = kSpinnerSide;
        const ImVec2 c(row.x + side / 2, (min.y + max.y) / 2);
        ImDrawList *d = ImGui::GetWindowDrawList();
        const float start = static_cast<float>(ImGui::GetTime()) * 6.f;
        d->PathArcTo(c, side / 2 - 4, start, start + 4.2f, 24);
        d->PathStroke(to_imu32(kAccent), 0, 2.5f);
        ImGui::SetCursorScreenPos(ImVec2(row.x, c.y - side / 2));
        ImGui::Dummy(ImVec2(side, side));
        row.advance();
        result.repaint_ms = 33;
    }

    // The reply group at the reader's left edge, when there is room.
    row.x += plan.space;
    row.gap = kGroupGap;
    if (shown(0) && button(row, 1, message_open, "Ctrl+R").clicked) result.actions.reply = true;
    if (shown(0)) row.advance();
    if (shown(1) && button(row, 2, message_open, "Ctrl+Shift+R").clicked) result.actions.reply_all = true;
    if (shown(1)) row.advance();
    if (shown(2)) {
        if (button(row, 3, message_open, "Ctrl+F").clicked) result.actions.forward = true;
        row.advance();
        row.x += 4 - row.gap;
        row.place();
        const bool forward_chevron = chevron_button("##forward-more", message_open, dark);
        row.take();
        dropdown("##forward-menu", state.forward_menu, ImGui::IsItemActivated(), forward_chevron,
                 ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_forward_dropdown(app); });
        row.advance();
    }

    // 9-11: the separator, Mark and its menu.
    if (shown(3)) {
        row.place();
        const ImVec2 at(row.x, (min.y + max.y) / 2 - 11);
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(kSeparatorWidth, 22));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 4.5f, at.y), ImVec2(at.x + 4.5f, at.y + 22),
                                            to_imu32(dark ? rgb(0x2E3035) : rgb(0xDDDDE2)), 1);
        row.advance();
        const std::string mark_hover = unread ? tr("Като прочетено (Ctrl+Q)", "As read (Ctrl+Q)")
                                              : tr("Като непрочетено (Ctrl+U)", "As unread (Ctrl+U)");
        if (button(row, 4, has_chosen, mark_hover).clicked) app.engine->set_messages_flag(chosen, "seen", unread);
        row.advance();
        row.x += 4 - row.gap;
        row.place();
        const bool mark_chevron = chevron_button("##mark-more", has_chosen, dark);
        row.take();
        dropdown("##mark-menu", state.mark_menu, ImGui::IsItemActivated(), mark_chevron,
                 ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), [&] { show_mark_dropdown(app, chosen); });
        row.advance();
    }

    // 12: Archive takes the rows off the list at once.
    if (shown(4)) {
        if (button(row, 5, has_chosen, "Ctrl+Shift+A").clicked) {
            std::erase_if(app.rows, [&](const MessageRow &r) {
                return std::find(chosen.begin(), chosen.end(), r.id) != chosen.end();
            });
            app.engine->archive_messages(chosen);
        }
        row.advance();
    }

    // 13, 14: Snooze and Move open their menus.
    if (shown(5)) {
        const ButtonResponse snooze = button(row, 6, has_chosen, "");
        dropdown("##snooze-menu", state.snooze_menu, snooze.activated, snooze.clicked, ImVec2(snooze.min.x, snooze.max.y),
                 [&] { show_snooze_dropdown(app, chosen); });
        row.advance();
    }
    if (shown(6)) {
        const ButtonResponse move = button(row, 7, has_chosen, "");
        dropdown("##move-menu", state.move_menu, move.activated, move.clicked, ImVec2(move.min.x, move.max.y),
                 [&] { show_move_dropdown(app, chosen); });
        row.advance();
    }

    // 15: Delete, permanently with Shift.
    if (shown(7) && button(row, 8, has_chosen, tr("Delete  (Shift+Delete — окончателно)",
                                                  "Delete  (Shift+Delete — permanently)"))
                        .clicked)
        app.delete_selected(ImGui::GetIO().KeyShift);
    return result;
}

}  // namespace corvid
