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

// Draws the two windows afresh each frame and turns clicks into engine calls or changes of the App
// state. The contacts window filters the folded contact list by the search text into pointers and
// draws one row per match. `app.contact_edit` links its parts: the New contact button or a row's
// Edit button fills it, the editor shows while it holds a value and edits it in place, and Save or
// Cancel empties it. The correspondence window starts no action of its own and returns the id of
// the clicked message to its caller.
Rgba secondary(const App &app) { return palette(app.settings.dark).muted; }

Contact empty_contact() { return Contact{}; }

// [SECTION] editor
void contact_editor(App &app) {
    // Refers into the optional, so the caller must have checked that it holds a contact, and `c`
    // must not be touched after a reset() below.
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
            // The note is recognised by the address of its string, so the rows can be reordered
            // without changing which field is multiline.
            if (row.text == &c.note) {
                field.multiline = true;
                // Four text lines plus the padding above and below: with a line height of 16 and a
                // padding of 3 that is 70 pixels.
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
        // Must follow the update, whose arguments are read through `c` from this very object.
        app.contact_edit.reset();
    }
    ImGui::SameLine();
    if (text_button("##cancel", tr("Откажи", "Cancel"))) app.contact_edit.reset();
    ImGui::PopID();
    ImGui::Separator();
}

// [SECTION] rows
// The row's buttons, right-aligned: Email, History, Edit, ✕ from left to right.
void contact_row_actions(App &app, const Contact &c) {
    const ImGuiStyle &style = ImGui::GetStyle();
    // Expected width of a text button: its label plus the frame padding on both sides. The total
    // has to be known before the first button is drawn, because that one is placed from the right
    // edge.
    const auto width = [&](std::string_view label) { return measure_text(nullptr, 0, label).x + style.FramePadding.x * 2; };
    const std::string email = tr("Писмо", "Email"), history = tr("История", "History"), edit = tr("Редактирай", "Edit");
    const float email_width = icon_text(0xE710).measure(14).x + measure_text(nullptr, 13, "  " + email).x + 16;
    const float total = email_width + width(history) + width(edit) + width("✕") + style.ItemSpacing.x * 3;
    // The content region's maximum is relative to the window, so the window position is added to
    // get the screen coordinate used below.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    // The larger value wins, so a long name pushes the buttons right instead of lying under them.
    // With `right` 800 and `total` 300 they start at 500, but at 560 if the text ends there.
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - total), ImGui::GetCursorScreenPos().y));
    if (icon_button("##email", 0xE710, email, true)) app.push_compose_window(contact_draft(app, c));
    ImGui::SameLine();
    if (text_button("##history", history)) app.engine->load_correspondence(c.email);
    ImGui::SameLine();
    // Takes a copy, so typing leaves the listed contact alone until Save; a card already being
    // edited is replaced.
    if (text_button("##edit", edit)) app.contact_edit = c;
    ImGui::SameLine();
    if (text_button("##delete", "✕")) app.engine->delete_contact(c.email);
    hover_text(tr("Изтрий", "Delete"));
}

// One line of the list: the name, or the address when there is no name, in bold for a saved
// contact, then the address and any company in grey. The buttons come last because their position
// depends on where this text ends.
void contact_row(App &app, const Contact &c, Rgba grey) {
    to_frame_text_line();
    text_label(c.name.empty() ? c.email : c.name, c.saved ? font_family(FontFamily::Bold) : nullptr);
    ImGui::SameLine();
    text_label(c.email, nullptr, 0, &grey);
    if (!c.company.empty()) {
        ImGui::SameLine();
        text_label(c.company, nullptr, 0, &grey);
    }
    contact_row_actions(app, c);
}

}  // namespace

bool contact_matches(const FoldedContact &c, std::string_view lowered) {
    return lowered.empty() || c.email.find(lowered) != std::string::npos ||
           c.name.find(lowered) != std::string::npos || c.company.find(lowered) != std::string::npos;
}

// Relies on `folded()` and `contacts()` having the same order: the lower-cased entry at an index
// is tested and the original at that index is returned. The pointers lead into `contacts`, which
// must outlive them. The scan ends once `limit` is reached: with a limit of 2 and matches at 0, 3
// and 7, the last is never looked at.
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
    // The leading newlines leave room to type above the signature. "-- " with its trailing blank
    // is the customary separator by which mail programs recognise a signature, so the blank has to
    // stay.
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
    // The editor is drawn further down, so the empty card already appears in this frame.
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
    // A child region scrolls by itself, which keeps the toolbar and the editor in place above a
    // long list.
    ImGui::BeginChild("##contact-list");
    for (size_t i = 0; i < rows.size(); ++i) {
        // The buttons have the same ids in each row; the pushed index keeps them apart, so a click
        // reaches the right contact.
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
            // Underlines the hovered subject like a link, one pixel above the bottom edge of its
            // label.
            ImGui::GetWindowDrawList()->AddLine(ImVec2(subject.min.x, subject.max.y - 1),
                                                ImVec2(subject.max.x, subject.max.y - 1), to_imu32(link));
        }
        if (subject.clicked) clicked = e.id;
        ImGui::PopID();
    }
    // Dear ImGui requires EndChild after each BeginChild, whatever that returned, so the loop must
    // not be left by an early return on a click.
    ImGui::EndChild();
    return clicked;
}

}  // namespace corvid
