// The Outbox and Local drafts views.
#include "ui/list/queue_views.h"

#include <imgui.h>
#include <imgui_internal.h>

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

// The view's heading and description, then 6 points of space.
void view_heading(const std::string &heading, const std::string &description, const Palette &p) {
    text_label(heading, font_family(FontFamily::Bold), 16, &p.text);
    text_label(description, nullptr, 0, &p.muted);
    ImGui::Dummy(ImVec2(0, 6));
}

// An identity made from a 64-bit id (never cut to an int).
void push_id64(const char *kind, int64_t id) {
    ImGui::PushOverrideID(ImHashData(&id, sizeof id, ImGui::GetID(kind)));
}

// A group box: a 6-point inner margin and a rounded border, no fill. `left`
// draws the content's left column; `buttons` lists the buttons right to left
// (label, id); returns the index of the one clicked, or -1.
template <class Left>
int group_box(Left left, const std::vector<std::pair<std::string, const char *>> &buttons) {
    const ImVec2 box_min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(box_min.x + 6, box_min.y + 6));
    ImGui::BeginGroup();
    left();
    ImGui::EndGroup();
    const float content_bottom = ImGui::GetItemRectMax().y;
    const float cy = (box_min.y + 6 + content_bottom) / 2;
    const ImGuiStyle &style = ImGui::GetStyle();
    float x = box_min.x + width - 6;
    int clicked = -1;
    std::vector<std::pair<ImGuiID, ImRect>> stops;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const ImVec2 ext = measure_text(nullptr, 0, buttons[i].first);
        const ImVec2 size(ext.x + 2 * style.FramePadding.x, ext.y + 2 * style.FramePadding.y);
        x -= size.x;
        ImGui::SetCursorScreenPos(ImVec2(x, cy - size.y / 2));
        if (text_button(buttons[i].second, buttons[i].first, true, size)) clicked = static_cast<int>(i);
        stops.emplace_back(ImGui::GetItemID(), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        x -= style.ItemSpacing.x;
    }
    // Drawn from the right, Tab goes from the left.
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) tab_stop(it->first, it->second);
    const ImVec2 box_max(box_min.x + width, std::max(content_bottom, cy + 12) + 6);
    ImGui::GetWindowDrawList()->AddRect(box_min, box_max, ImGui::GetColorU32(ImGuiCol_Separator), 6);
    ImGui::SetCursorScreenPos(box_min);
    ImGui::Dummy(ImVec2(width, box_max.y - box_min.y));
    return clicked;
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
    if (app.outbox_items.empty()) text_label(tr("Празно.", "Empty."), nullptr, 0, &p.muted);
    // A copy: a click may lead to a new list while the frame still draws.
    const std::vector<OutboxItem> items = app.outbox_items;
    const int64_t now = wall_now();
    if (ImGui::BeginChild("##outbox", ImVec2(0, 0), false)) {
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
            const int clicked = group_box(
                [&] {
                    const std::string subject = item.subject.empty() ? tr("(без тема)", "(no subject)") : item.subject;
                    text_label(subject, font_family(FontFamily::Bold), 0, &p.text);
                    text_label("\u2192 " + item.env_to, nullptr, 0, &p.muted);
                    text_label(state.text, nullptr, 0, &state.colour);
                },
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
    if (ImGui::BeginChild("##drafts", ImVec2(0, 0), false)) {
        for (const Draft &draft : drafts) {
            std::vector<std::pair<std::string, const char *>> buttons = {{tr("Изтрий", "Delete"), "##delete"}};
            if (!open_ids.contains(draft.id)) buttons.push_back({tr("Отвори", "Open"), "##open"});
            push_id64("draft", draft.id);
            const int clicked = group_box(
                [&] {
                    const std::string subject =
                        draft.subject.empty() ? tr("(без тема)", "(no subject)") : draft.subject;
                    text_label(subject, font_family(FontFamily::Bold), 0, &p.text);
                    text_label("\u2192 " + draft.to + "   " + format_date_time(draft.updated), nullptr, 0, &p.muted);
                },
                buttons);
            ImGui::PopID();
            if (clicked == 0) delete_local_draft(app, draft.id);
            if (clicked == 1) app.push_compose_window(draft);
        }
    }
    ImGui::EndChild();
}

}  // namespace corvid
