// The contacts and correspondence windows.
#include "ui/dialogs/contacts_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "outgoing/address.h"
#include "ui/dialogs/settings_window.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/text_field.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

Rgba secondary(const App &app) { return palette(app.settings.dark).muted; }

Contact empty_contact() { return Contact{}; }

// [SECTION] editor
void contact_editor(App &app) {
    Contact &c = *app.contact_edit;
    if (ImGui::BeginTable("contact_editor_fields", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("##labels", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##fields", ImGuiTableColumnFlags_WidthStretch);
        const struct {
            const char *id, *bg, *en;
            std::string *text;
        } rows[] = {
            {"##email", "Имейл", "Email", &c.email},
            {"##name", "Име", "Name", &c.name},
            {"##phone", "Телефон", "Phone", &c.phone},
            {"##company", "Фирма", "Company", &c.company},
            {"##note", "Бележка", "Note", &c.note},
        };
        for (const auto &row : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            to_frame_text_line();
            text_label(tr(row.bg, row.en));
            ImGui::TableNextColumn();
            TextFieldOptions field;
            field.width = -1;
            if (row.text == &c.note) {
                field.multiline = true;
                field.size = ImVec2(-1, ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2);
            }
            text_field(row.id, *row.text, field);
        }
        ImGui::EndTable();
    }
    ImGui::PushID("contact_editor_buttons");
    if (text_button("##save", tr("Запази", "Save")) && c.email.find('@') != std::string::npos) {
        // The address is the contact's key: saved without the blanks around it.
        app.engine->update_contact(std::string(trim_unicode(c.email)), c.name, c.phone, c.company, c.note);
        app.contact_edit.reset();
    }
    ImGui::SameLine();
    if (text_button("##cancel", tr("Откажи", "Cancel"))) app.contact_edit.reset();
    ImGui::PopID();
    ImGui::Separator();
}

// [SECTION] rows
// The row's buttons, right-aligned at `right` from `top`: Email, History,
// Edit, ✕ from left to right, each centred on the row's height.
void contact_row_actions(App &app, const Contact &c, ImVec2 top, float right, float row_h) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x, frame_h = ImGui::GetFrameHeight();
    const std::string email = tr("Писмо", "Email"), history = tr("История", "History"), edit = tr("Редактирай", "Edit");
    const float widths[] = {icon_button_width(0xE710, email), text_button_width(history), text_button_width(edit),
                            text_button_width("✕")};
    float x = right - spacing * 3;
    for (const float w : widths) x -= w;
    const auto place = [&](float w, float h) {
        ImGui::SetCursorScreenPos(ImVec2(x, top.y + (row_h - h) / 2));
        x += w + spacing;
    };
    place(widths[0], std::max(28.f, frame_h));
    if (icon_button("##email", 0xE710, email, true)) app.push_compose_window(contact_draft(app, c));
    place(widths[1], frame_h);
    if (text_button("##history", history)) app.engine->load_correspondence(c.email);
    place(widths[2], frame_h);
    if (text_button("##edit", edit)) app.contact_edit = c;
    place(widths[3], frame_h);
    if (text_button("##delete", "✕")) app.engine->delete_contact(c.email);
    hover_text(tr("Изтрий", "Delete"));
}

// The width the row's buttons take, the gap before them included.
float contact_row_actions_width() {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    return icon_button_width(0xE710, tr("Писмо", "Email")) + text_button_width(tr("История", "History")) +
           text_button_width(tr("Редактирай", "Edit")) + text_button_width("✕") + spacing * 4;
}

// One row: the title, the address and the company at the left, each cut to
// what the buttons at the right edge of the list (left of its scroll bar)
// leave, so that the buttons always show whole.
void contact_row(App &app, const Contact &c, Rgba grey) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float row_h = std::max(28.f, ImGui::GetFrameHeight());
    const float texts_right = right - contact_row_actions_width();
    ImFont *title_font = c.saved ? font_family(FontFamily::Bold) : ImGui::GetFont();
    const std::string &title = c.name.empty() ? c.email : c.name;
    // The title gives way first: it keeps at least half of the room while
    // the address (and the company) would not fit beside it.
    const float room = texts_right - top.x;
    float rest = measure_text(nullptr, 0, c.email).x + style.ItemSpacing.x;
    if (!c.company.empty()) rest += measure_text(nullptr, 0, c.company).x + style.ItemSpacing.x;
    const float title_room = std::max(room / 2, room - rest);
    float x = top.x;
    const auto text = [&](const std::string &t, ImFont *font, const Rgba &colour, float most) {
        // A text with no room for a few letters is left out.
        const float width = std::min(most, texts_right - x);
        if (width < 24) return;
        ImGui::SetCursorScreenPos(ImVec2(x, top.y + (row_h - measure_text(font, 0, t).y) / 2));
        show_truncated_label(t, font, 0, colour, width);
        x = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
    };
    text(title, title_font, palette(app.settings.dark).text, title_room);
    text(c.email, nullptr, grey, FLT_MAX);
    if (!c.company.empty()) text(c.company, nullptr, grey, FLT_MAX);
    contact_row_actions(app, c, top, right, row_h);
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(right - top.x, row_h));
}

}  // namespace

bool contact_matches(const FoldedContact &c, std::string_view lowered) {
    return lowered.empty() || c.email.find(lowered) != std::string::npos ||
           c.name.find(lowered) != std::string::npos || c.company.find(lowered) != std::string::npos;
}

std::vector<const Contact *> matching_contacts(const FoldedContacts &contacts, std::string_view search, size_t limit) {
    const std::string lowered = unicode_lower(search);
    std::vector<const Contact *> out;
    const std::vector<FoldedContact> &folded = contacts.folded();
    for (size_t i = 0; i < folded.size() && out.size() < limit; ++i)
        if (contact_matches(folded[i], lowered)) out.push_back(&contacts.contacts()[i]);
    return out;
}

Draft contact_draft(const App &app, const Contact &c) {
    Draft d;
    const auto senders = sending_accounts(app.sidebar_accounts);
    d.account_id = senders.empty() ? 0 : senders.front().id;
    d.to = written_mailbox(c.name, c.email);
    const std::string signature = app.signature_for(d.account_id);
    if (!signature.empty()) d.body = "\n\n-- \n" + signature;
    return d;
}

void contacts_window(App &app) {
    const Rgba grey = secondary(app);
    // 1: the toolbar.
    const std::string hint = tr("Търси контакт…", "Search contact…");
    TextFieldOptions search;
    search.width = 260;
    search.hint = hint;
    text_field("##contact-search", app.contact_search, search);
    ImGui::SameLine();
    if (text_button("##new-contact", tr("Нов контакт", "New contact"))) app.contact_edit = empty_contact();
    ImGui::SameLine();
    to_frame_text_line();
    const auto contacts = app.folded_contacts();  // the list the rows point into stays alive for the frame
    text_label(fmt::format("{} {}", contacts->size(), tr("общо", "total")), nullptr, 0, &grey);
    ImGui::Separator();
    // 3: the editor.
    if (app.contact_edit) contact_editor(app);
    // 4: the list.
    const auto rows = matching_contacts(*contacts, app.contact_search);
    ImGui::BeginChild("##contact-list");
    for (size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        contact_row(app, *rows[i], grey);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

std::optional<int64_t> correspondence_window(App &app, const std::string &address,
                                             const std::vector<HistoryEntry> &entries) {
    std::optional<int64_t> clicked;
    const Rgba grey = secondary(app);
    const Rgba link = link_colour(app.settings.dark);
    text_label(fmt::format("{} {}", entries.size(), tr("писма", "messages")), nullptr, 0, &grey);
    ImGui::BeginChild("##correspondence");
    for (size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry &e = entries[i];
        ImGui::PushID(static_cast<int>(i));
        text_label(format_date_time(e.date), nullptr, 0, &grey);
        ImGui::SameLine();
        text_label(iequals_ascii(e.from_addr, address) ? "←" : "→", nullptr, 0, &kAccent);
        ImGui::SameLine();
        const ItemResponse subject = text_label(e.subject.empty() ? tr("(без тема)", "(no subject)") : e.subject,
                                                nullptr, 0, &link);
        if (subject.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::GetWindowDrawList()->AddLine(ImVec2(subject.min.x, subject.max.y - 1),
                                                ImVec2(subject.max.x, subject.max.y - 1), to_imu32(link));
        }
        if (subject.clicked) clicked = e.id;
        ImGui::PopID();
    }
    ImGui::EndChild();
    return clicked;
}

}  // namespace corvid
