// The Outbox and Local drafts views.
#include "ui/list/queue_views.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <vector>

#include "base/text.h"
#include "ui/app/app.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"

namespace corvid {
namespace {

constexpr Rgba kGreen{0x3D, 0xB8, 0x6B, 255};

// The room kept between the panel's edges and the headings and boxes.
constexpr float kViewMargin = 12;
// A left column narrower than this shows too little of its lines: the
// buttons then go under them.
constexpr float kMinColumn = 140;

// The view's heading and the description wrapped to the panel, then 6 points
// of space.
void view_heading(const std::string &heading, const std::string &description, const Palette &p) {
    const float left = ImGui::GetCursorScreenPos().x + kViewMargin;
    const float width = std::max(ImGui::GetContentRegionAvail().x - 2 * kViewMargin, 1.f);
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    show_truncated_label(heading, font_family(FontFamily::Bold), 16, p.text, width);
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    wrapped_label(description, nullptr, 0, &p.muted, width);
    ImGui::Dummy(ImVec2(0, 6));
}

// An identity made from a 64-bit id (never cut to an int).
void push_id64(const char *kind, int64_t id) {
    ImGui::PushOverrideID(ImHashData(&id, sizeof id, ImGui::GetID(kind)));
}

// One line of a box's left column.
struct BoxLine {
    std::string text;
    ImFont *font = nullptr;  // nullptr: the current font
    Rgba colour;
};

// A line cut with "…" to `width`; while the pointer rests on a cut line its
// whole text shows as the hover text.
void box_line(const BoxLine &line, float width) {
    const std::string cut = cut_to_width(line.font, 0, line.text, width);
    const ItemResponse r = text_label(cut, line.font, 0, &line.colour);
    if (cut == line.text || !r.hovered) return;
    ImGui::BeginTooltip();
    wrapped_label(line.text, nullptr, 0, nullptr, 420);
    ImGui::EndTooltip();
}

// A group box: a 6-point inner margin and a rounded border, no fill, as wide
// as the content region. The left column holds `lines`; `buttons` lists the
// buttons right to left (label, id). The buttons stand right of the column,
// which gets the width left of them, or under it, right-aligned on as many
// rows as they need, when that width would be too narrow. Returns the index
// of the button clicked, or -1.
int group_box(const std::vector<BoxLine> &lines, const std::vector<std::pair<std::string, const char *>> &buttons) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 box_min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = box_min.x + 6, right = box_min.x + width - 6, inner = std::max(right - left, 1.f);
    std::vector<ImVec2> sizes;
    float buttons_w = 0, buttons_h = 0;
    for (const auto &b : buttons) {
        const ImVec2 ext = measure_text(nullptr, 0, b.first);
        sizes.emplace_back(ext.x + 2 * style.FramePadding.x, ext.y + 2 * style.FramePadding.y);
        buttons_w += sizes.back().x + style.ItemSpacing.x;
        buttons_h = std::max(buttons_h, sizes.back().y);
    }
    float natural = 0;
    for (const BoxLine &line : lines) natural = std::max(natural, measure_text(line.font, 0, line.text).x);
    const float beside_w = inner - buttons_w;
    const bool beside = buttons.empty() || beside_w >= std::min(natural, kMinColumn);
    const float column = buttons.empty() ? inner : beside ? beside_w : inner;

    ImGui::SetCursorScreenPos(ImVec2(left, box_min.y + 6));
    ImGui::BeginGroup();
    for (const BoxLine &line : lines) box_line(line, column);
    ImGui::EndGroup();
    float bottom = ImGui::GetItemRectMax().y;
    int clicked = -1;
    std::vector<std::pair<ImGuiID, ImRect>> stops;
    const auto button = [&](size_t i, ImVec2 at) {
        ImGui::SetCursorScreenPos(at);
        if (text_button(buttons[i].second, buttons[i].first, true, sizes[i])) clicked = static_cast<int>(i);
        stops.emplace_back(ImGui::GetItemID(), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    };
    if (beside) {
        const float cy = (box_min.y + 6 + bottom) / 2;
        float x = right;
        for (size_t i = 0; i < buttons.size(); ++i) {
            x -= sizes[i].x;
            button(i, ImVec2(x, cy - sizes[i].y / 2));
            x -= style.ItemSpacing.x;
        }
        if (!buttons.empty()) bottom = std::max(bottom, cy + buttons_h / 2);
    } else {
        float x = right, y = bottom + style.ItemSpacing.y;
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (x < right && x - sizes[i].x < left) {
                x = right;
                y += buttons_h + style.ItemSpacing.y;
            }
            x -= sizes[i].x;
            button(i, ImVec2(x, y + (buttons_h - sizes[i].y) / 2));
            x -= style.ItemSpacing.x;
        }
        bottom = y + buttons_h;
    }
    // Drawn from the right, Tab goes from the left.
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) tab_stop(it->first, it->second);
    const ImVec2 box_max(box_min.x + width, bottom + 6);
    ImGui::GetWindowDrawList()->AddRect(box_min, box_max, ImGui::GetColorU32(ImGuiCol_Separator), 6);
    ImGui::SetCursorScreenPos(box_min);
    ImGui::Dummy(ImVec2(width, box_max.y - box_min.y));
    return clicked;
}

// The scroll area of a view's boxes, inside the panel's margin; false when
// nothing of it is visible.
bool begin_boxes(const char *id) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + kViewMargin, ImGui::GetCursorScreenPos().y));
    return ImGui::BeginChild(id, ImVec2(-kViewMargin, 0), false);
}

}  // namespace

OutboxStateText outbox_state_text(const OutboxItem &item, int64_t now) {
    if (item.state == "sent") return {tr("изпратено", "sent") + " " + format_date_time(item.send_at), kGreen};
    if (item.state == "sending") return {tr("изпраща се…", "sending…"), kAccent};
    if (item.state == "queued") {
        if (item.send_at > now + 30)
            return {tr("планирано за", "scheduled for") + " " + format_date_time(item.send_at), kAccent};
        if (!item.error.empty()) return {tr("нов опит", "retrying") + " \u2014 " + item.error, kAccent};
        return {tr("чака", "waiting"), kAccent};
    }
    return {tr("грешка", "error") + ": " + item.error, kErrorRed};
}

void show_outbox_view(App &app) {
    const Palette &p = palette(app.settings.dark);
    view_heading(tr("Изходяща", "Outbox"),
                 tr("Писма, които чакат изпращане, планирани или с грешка. Изпратените от последните 7 дни също са тук.",
                    "Messages waiting to be sent, scheduled or failed. Messages sent in the last 7 days are listed too."),
                 p);
    if (app.outbox_items.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + kViewMargin, ImGui::GetCursorScreenPos().y));
        text_label(tr("Празно.", "Empty."), nullptr, 0, &p.muted);
    }
    // A copy: a click may lead to a new list while the frame still draws.
    const std::vector<OutboxItem> items = app.outbox_items;
    const int64_t now = wall_now();
    if (begin_boxes("##outbox")) {
        for (const OutboxItem &item : items) {
            const OutboxStateText state = outbox_state_text(item, now);
            std::vector<std::pair<std::string, const char *>> buttons;
            const bool actions = item.state != "sent" && item.state != "sending";
            if (actions) {
                buttons.push_back({tr("Изтрий", "Delete"), "##delete"});
                buttons.push_back({tr("Редактирай", "Edit"), "##edit"});
                if (item.state == "error") buttons.push_back({tr("Опитай пак", "Retry"), "##retry"});
            }
            push_id64("outbox", item.id);
            const std::string subject = item.subject.empty() ? tr("(без тема)", "(no subject)") : item.subject;
            const int clicked = group_box({{subject, font_family(FontFamily::Bold), p.text},
                                           {"\u2192 " + item.env_to, nullptr, p.muted},
                                           {state.text, nullptr, state.colour}},
                                          buttons);
            ImGui::PopID();
            if (clicked == 0) app.engine->delete_outbox_item(item.id);
            if (clicked == 1) app.engine->edit_queued_message(item.id);
            if (clicked == 2) app.engine->retry_outbox(item.id);
        }
    }
    ImGui::EndChild();
}

void delete_local_draft(App &app, int64_t draft_id) {
    app.engine->delete_draft(draft_id);
    // The engine drops every later save under the deleted id; the window's
    // text would be lost at its close. Without an id it is stored anew.
    for (ComposeWindow &w : app.compose_windows)
        if (w.draft.id == draft_id) w.draft.id = 0;
}

void show_drafts_view(App &app) {
    const Palette &p = palette(app.settings.dark);
    view_heading(tr("Локални чернови", "Local drafts"),
                 tr("Записват се автоматично, докато пишеш.", "Saved automatically while you write."), p);
    std::set<int64_t> open_ids;
    for (const ComposeWindow &w : app.compose_windows) open_ids.insert(w.draft.id);
    const std::vector<Draft> drafts = app.local_drafts;
    if (begin_boxes("##drafts")) {
        for (const Draft &draft : drafts) {
            std::vector<std::pair<std::string, const char *>> buttons = {{tr("Изтрий", "Delete"), "##delete"}};
            if (!open_ids.contains(draft.id)) buttons.push_back({tr("Отвори", "Open"), "##open"});
            push_id64("draft", draft.id);
            const std::string subject = draft.subject.empty() ? tr("(без тема)", "(no subject)") : draft.subject;
            const int clicked = group_box(
                {{subject, font_family(FontFamily::Bold), p.text},
                 {"\u2192 " + draft.to + "   " + format_date_time(draft.updated), nullptr, p.muted}},
                buttons);
            ImGui::PopID();
            if (clicked == 0) delete_local_draft(app, draft.id);
            if (clicked == 1) app.push_compose_window(draft);
        }
    }
    ImGui::EndChild();
}

}  // namespace corvid
