// The sender pane: the hint, the request for the correspondence, the
// sender's card, the two buttons and the correspondence rows.
#include "ui/reader/sender_pane.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "outgoing/address.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/reader/reader.h"
#include "ui/reader/reader_body.h"
#include "ui/reader/reader_more.h"
#include "ui/reader/reader_text.h"
#include "ui/reader/reply_forward.h"

namespace corvid {
namespace {

// Draws the sender of the open message and the correspondence with that address, and acts on
// clicks. Two App fields drive the loading: `sender_history_request` holds the address last asked
// for, `sender_history` the address and entries that arrived. Until the held address equals the
// shown one, a spinner stands in for the list and the pane asks to be redrawn. The rows only
// report which message was clicked; it is opened after the list has been drawn.
constexpr char32_t kIconMail = 0xE715, kIconContact = 0xE77B;
constexpr size_t kMostRows = 200;
constexpr float kRowHeight = 22;

// One line in a column centred in the pane, cut to its width.
void centred_line(std::string_view text, ImFont *font, float size, Rgba colour) {
    // At least one pixel, so a very narrow pane gives no zero or negative width to the label.
    const float avail = std::max(1.f, ImGui::GetContentRegionAvail().x);
    const float width = std::min(measure_text(font, size, text).x, avail);
    // With 300 available and a text 100 wide the line moves right by 100. A text wider than the
    // pane is counted as 300, so it starts at the left edge and is cut.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, (avail - width) / 2));
    show_truncated_label(text, font, size, colour, avail);
}

void show_sender_card(std::string_view name, std::string_view address, Rgba muted, Rgba text) {
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, (avail - 64) / 2));
    // Taken before the Dummy, which moves the cursor on. Painting into the draw list takes up no
    // layout space, so the Dummy reserves the 64 by 64 square and the avatar is painted around its
    // middle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(64, 64));
    paint_avatar(ImGui::GetWindowDrawList(), ImVec2(at.x + 32, at.y + 32), 32, name, address);
    vertical_space(6);
    // A sender without a name shows the address on both lines.
    centred_line(name.empty() ? address : name, font_family(FontFamily::Bold), 15, text);
    centred_line(address, nullptr, 0, muted);
}

void show_sender_buttons(App &app, const MessageView &view) {
    RowFlow row;
    const std::string write = utf8_of(kIconMail) + "  " + tr("Писмо", "Email");
    const std::string contact = utf8_of(kIconContact) + "  " + tr("В контактите", "Add contact");
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    // Each button's width, its text plus the frame padding on both sides, is announced before the
    // button is drawn.
    row.next(measure_text(nullptr, 0, write).x + pad);
    if (text_button("##write", write)) {
        Draft d;
        // A fresh message rather than a reply: it has a recipient and an account, but no subject,
        // quoted text or threading fields.
        d.to = written_mailboxes(view.from_mailboxes);
        const std::optional<Account> from = reply_account(view, app.sidebar_accounts);
        d.account_id = from ? from->id : 0;
        app.push_compose_window(std::move(d));
    }
    row.next(measure_text(nullptr, 0, contact).x + pad);
    if (text_button("##contact", contact)) add_sender_to_contacts(app, view.from, view.from_addr);
}

// The rows; gives the message id of a clicked one.
std::optional<int64_t> show_correspondence_rows(const std::vector<HistoryEntry> &entries, std::string_view sender,
                                                Rgba muted, Rgba text) {
    // The click is kept until the loop is over, as opening a message while drawing could change
    // the entries being read.
    std::optional<int64_t> clicked;
    ImDrawList *d = ImGui::GetWindowDrawList();
    // The engine sends at most this many; a longer list is never drawn whole.
    const size_t count = std::min(entries.size(), kMostRows);
    for (size_t i = 0; i < count; ++i) {
        const HistoryEntry &e = entries[i];
        const std::string label = std::string(direction_mark(e.from_addr, sender)) + " " +
                                  (e.subject.empty() ? tr("(без тема)", "(no subject)") : e.subject);
        const std::string date = format_list_date(e.date);
        // ImGui asserts that an invisible button has a size other than zero, so the width never
        // falls below one.
        const float width = std::max(1.f, ImGui::GetContentRegionAvail().x);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Every row's button has the same label; the index makes their ids differ.
        ImGui::PushID(static_cast<int>(i));
        const bool released = ImGui::InvisibleButton("##row", ImVec2(width, kRowHeight));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const ImVec2 end(at.x + width, at.y + kRowHeight);
        // Painted before the texts, since later shapes in a draw list cover earlier ones.
        if (hovered) d->AddRectFilled(at, end, ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4);
        const float cy = at.y + kRowHeight / 2;
        // The date comes first because its left edge decides where the subject must stop.
        const ImRect date_at = draw_text(d, nullptr, 0, ImVec2(end.x - 4, cy), muted, date, TextAnchor::RightCentre);
        // For a row from x = 10 with a width of 300 and a date 60 wide, the date starts at 246 and
        // the label is clipped at 240. The maximum keeps the clip from ending left of its start
        // when the date is wider than the row.
        d->PushClipRect(at, ImVec2(std::max(at.x, date_at.Min.x - 6), end.y), true);
        draw_text(d, nullptr, 0, ImVec2(at.x + 4, cy), text, label, TextAnchor::LeftCentre);
        d->PopClipRect();
        if (clicked_without_drag(released)) clicked = e.id;
    }
    return clicked;
}

}  // namespace

std::string_view direction_mark(std::string_view entry_from, std::string_view sender) {
    return iequals_ascii(entry_from, sender) ? "\u2190" : "\u2192";
}

int show_sender_panel(App &app, ImVec2 min, ImVec2 max, UiClock::time_point now) {
    (void)min, (void)max;
    const Palette &p = palette(app.settings.dark);
    if (!app.reader_view) {
        ImGui::Dummy(ImVec2(0, 40));
        centred_label(tr("Избери писмо, за да видиш подателя.", "Select a message to see the sender."), p.muted);
        return 0;
    }
    // Read before a row click, which replaces the reader's message.
    const MessageView &view = *app.reader_view;
    // Copies, not views, so both outlast the reader's message.
    const std::string address = view.from_addr;
    const std::string name = header_sender_name(view.from);

    // Asked once per shown address: neither held nor on its way.
    if (!address.empty() && !(app.sender_history && app.sender_history->first == address) &&
        app.sender_history_request != address) {
        // Set before the answer comes, so that the following frames do not ask again. It remembers
        // one address only: going from A to B and back asks for A again if B's list has replaced
        // A's by then.
        app.sender_history_request = address;
        app.engine->load_correspondence(address);
    }

    vertical_space(16);
    show_sender_card(name, address, p.muted, p.text);
    vertical_space(10);
    show_sender_buttons(app, view);
    vertical_space(10);
    ImGui::Separator();
    text_label(tr("Кореспонденция", "Correspondence"), font_family(FontFamily::Bold));

    // The address is compared as well, so the previous sender's list is never shown under the new
    // card.
    if (!app.sender_history || app.sender_history->first != address) {
        spinner(now, p.muted);
        return 50;  // the spinner turns
    }
    const std::vector<HistoryEntry> &entries = app.sender_history->second;
    // Counts all entries held, even those beyond the number of rows drawn.
    text_label(fmt::format("{} {}", entries.size(), tr("писма", "messages")), nullptr, 0,
               &p.muted);
    std::optional<int64_t> clicked;
    if (ImGui::BeginChild("##correspondence", ImVec2(0, 0), false, ImGuiWindowFlags_None))
        clicked = show_correspondence_rows(entries, address, p.muted, p.text);
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    if (clicked) {
        // Cleared first, so the message opens again even when it is the one
        // selected, and in the reader even from another folder.
        app.selected.reset();
        // Comes last, since `view` and `entries` refer to App state that opening another message
        // may replace.
        app.select_message(*clicked, now);
    }
    return 0;
}

}  // namespace corvid
