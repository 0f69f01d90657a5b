// A message row: what it paints and what the pointer does on it.
#include "ui/list/message_row.h"

#include <algorithm>

#include "base/text.h"
#include "mime/text_utils.h"
#include "ui/app/app.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"
#include "ui/list/message_menus.h"

namespace corvid {
namespace {

// Paints one message row and turns the pointer's and keyboard's actions on it into changes of the
// App. show_message_row first submits an invisible button over the row, since hover, focus, drag
// and menu all hang on that item. It then paints the row with the selection as it stood before
// this frame's input, and afterwards runs click, double click, drag and right button in that
// order. The shared state is app.selection with app.selected behind it: row_selected reads both,
// and the drag and the right button rewrite the selection when the row lies outside it.
constexpr char32_t kPin = 0xE718, kHighPriority = 0xE8C9, kAttachment = 0xE723, kAnswered = 0xE97A,
                   kFlag = 0xE7C1, kStar = 0xE735, kEnvelope = 0xE715;

// The row's colours in one look.
struct RowColours {
    Rgba selected, hover, unread_tint, vip_tint, primary_unread, primary_read, secondary_selected, secondary,
        subject_unread, badge, bottom_line;
};

RowColours row_colours(bool dark) {
    RowColours c;
    c.selected = dark ? rgb(0xB85600) : rgb(0xFF861A);
    c.hover = dark ? rgb(0x2A2C31) : rgb(0xECECEF);
    // The channels given to straight_alpha here stay at or below their alpha, as in premultiplied
    // colours; a new tint must be written in the same form.
    c.unread_tint = straight_alpha(dark ? Rgba{4, 7, 10, 10} : Rgba{0, 4, 8, 10});
    c.vip_tint = straight_alpha({13, 11, 2, 14});
    c.primary_unread = dark ? rgb(0xFFFFFF) : rgb(0x000000);
    c.primary_read = dark ? rgb(0xA6A8AE) : rgb(0x5F6368);
    c.secondary_selected = straight_alpha({200, 200, 200, 200});
    c.secondary = dark ? rgb(0x9A9BA1) : rgb(0x6A6B70);
    c.subject_unread = dark ? rgb(0x5CAEFF) : rgb(0x0B63CE);
    c.badge = dark ? rgb(0x1A1B1E) : rgb(0xFFFFFF);
    c.bottom_line = straight_alpha(dark ? Rgba{32, 34, 37, 179} : Rgba{155, 155, 158, 179});
    return c;
}

// Needs a category from 1 to 6, as the table is indexed without a check; paint_row tests the range
// before it calls. Category 3 reads index 2, 0xF2C11D.
Rgba category_colour(int64_t category) {
    static constexpr uint32_t colours[6] = {0xE84848, 0xFF7900, 0xF2C11D, 0x3DB86B, 0x3A8DDE, 0x9B6BDF};
    return rgb(colours[category - 1]);
}

// A multi-selection that is not empty decides alone, and app.selected counts only without one.
// With selection {5, 7} and selected 9, rows 5 and 7 show as selected and row 9 does not.
bool row_selected(const App &app, int64_t id) {
    if (!app.selection.empty()) return std::find(app.selection.begin(), app.selection.end(), id) != app.selection.end();
    return app.selected == id;
}

// Paints the drawing steps of the row.
void paint_row(const App &app, ImDrawList *d, const ImRect &rect, const MessageRow &row, bool selected, bool hovered) {
    const RowColours c = row_colours(app.settings.dark);
    const float L = rect.Min.x, T = rect.Min.y, R = rect.Max.x, B = rect.Max.y;
    const bool unread = !row.seen;
    const bool important = is_vip_address(app.important_senders, row.from_addr);
    const Rgba white{255, 255, 255, 255};
    ImFont *normal = font_family(FontFamily::Proportional), *bold = font_family(FontFamily::Bold),
           *icons = font_family(FontFamily::Icons);

    // The layers go from back to front, so each fill must come before what should stay visible on
    // it. Selection wins over hover.
    if (selected) {
        d->AddRectFilled(rect.Min, rect.Max, to_imu32(c.selected));
    } else if (hovered) {
        d->AddRectFilled(rect.Min, rect.Max, to_imu32(c.hover));
    }
    if (unread) {
        // The unread tint is for a plain row only; a selected or hovered row already has its own
        // fill, and there the dot alone marks it unread.
        if (!selected && !hovered) d->AddRectFilled(rect.Min, rect.Max, to_imu32(c.unread_tint));
        d->AddCircleFilled(ImVec2(L + 8, T + 17), 4, to_imu32(selected ? white : kAccent));
    }
    if (row.category >= 1 && row.category <= 6)
        d->AddRectFilled(ImVec2(L, T + 4), ImVec2(L + 3, B - 4), to_imu32(category_colour(row.category)), 1);
    // Drawn after the hover fill, the dot and the category bar, so it tints them too, but before
    // the avatar and the texts, which stay untinted.
    if (important && !selected) d->AddRectFilled(rect.Min, rect.Max, to_imu32(c.vip_tint));

    const std::string &sender = row.from_name.empty() ? row.from_addr : row.from_name;
    paint_avatar(d, ImVec2(L + 32, T + 24), 16, sender, row.from_addr);
    if (important) {
        // A disc in the row's selected colour, or the badge colour otherwise, separates the star
        // from the avatar beneath it.
        d->AddCircleFilled(ImVec2(L + 45, T + 37), 7.5f, to_imu32(selected ? c.selected : c.badge));
        icon_text(kStar).draw(d, 10, ImVec2(L + 45, T + 37), rgb(0xF2C11D));
    }

    const Rgba primary = selected ? white : unread ? c.primary_unread : c.primary_read;
    const Rgba secondary = selected ? c.secondary_selected : c.secondary;
    const std::string date = format_list_date(row.date);
    // The date is measured first because the pin and priority glyphs and the sender's width are
    // all placed from its left edge.
    const float dw = measure_text(normal, 11.5f, date).x;
    draw_text(d, normal, 11.5f, ImVec2(R - 10 - dw, T + 9), secondary, date);

    std::string top;
    if (row.pinned) top += utf8_of(kPin);
    if (row.priority < 3) top += utf8_of(kHighPriority);
    // Reserves 16 points for each glyph instead of measuring them: a pinned row with priority 2
    // reserves 32. The conditions must match those that fill `top`, or the sender would run into
    // the glyphs.
    const float gw = 16.f * (row.pinned + (row.priority < 3));
    if (!top.empty())
        draw_text(d, icons, 11, ImVec2(R - 10 - dw - 6, T + 16), selected ? white : kAccent, top,
                  TextAnchor::RightCentre);

    ImFont *weight = unread ? bold : normal;
    const float text_x = L + 58;
    // What is left between the text column and the glyphs, less 10 points of air. For L = 0, R =
    // 400, a 50-point date and one glyph: 390 - 58 - 50 - 16 - 10 = 256.
    const float sender_w = (R - 10) - text_x - dw - gw - 10;
    draw_text(d, weight, 13.5f, ImVec2(text_x, T + 7), primary, cut_to_width(weight, 13.5f, sender, sender_w));

    std::string status;
    if (row.has_att) status += utf8_of(kAttachment);
    if (row.answered) status += utf8_of(kAnswered);
    if (row.flagged) status += utf8_of(kFlag);
    // The same 16-point reserve for the second line; it shortens the subject below.
    const float sw = 16.f * (row.has_att + row.answered + row.flagged);
    // The glyphs are one string in one colour, so a flag turns the attachment and answered glyphs
    // red as well, except on a selected row.
    if (!status.empty())
        draw_text(d, icons, 11, ImVec2(R - 10, T + 34), row.flagged && !selected ? kErrorRed : secondary, status,
                  TextAnchor::RightCentre);

    const std::string subject = row.subject.empty() ? tr("(без тема)", "(no subject)") : row.subject;
    const Rgba subject_colour = unread && !selected ? c.subject_unread : primary;
    draw_text(d, weight, 13, ImVec2(text_x, T + 25), subject_colour,
              cut_to_width(weight, 13, subject, (R - 10) - text_x - sw - 6));

    if (!row.snippet.empty())
        draw_text(d, normal, 12.5f, ImVec2(text_x, T + 43), secondary,
                  cut_to_width(normal, 12.5f, row_snippet(row.snippet), (R - 10) - text_x));
    // Starts at the text column, leaving the avatar's side open; half a point above the edge keeps
    // the one-point line inside the row.
    if (!selected) d->AddLine(ImVec2(L + 58, B - 0.5f), ImVec2(R, B - 0.5f), to_imu32(c.bottom_line), 1);
}

}  // namespace

// Decoding comes first, so that complete references are gone before the last "&" is judged. The
// tail includes the "&" itself, so at most nine bytes may follow it: "Offers &nbs" becomes "Offers
// …", while a tail with a blank or ";" is left alone.
std::string row_snippet(std::string_view snippet) {
    std::string text = decode_html_entities(snippet);
    const size_t amp = text.rfind('&');
    if (amp == std::string::npos) return text;
    const std::string_view tail = std::string_view(text).substr(amp);
    if (tail.size() <= 10 && tail.find(';') == std::string_view::npos && tail.find(' ') == std::string_view::npos)
        return text.substr(0, amp) + "\u2026";
    return text;
}

// A count of 0 is shown as 1.
std::string drag_label_text(size_t count) {
    return utf8_of(kEnvelope) + " " + std::to_string(std::max<size_t>(count, 1)) + " " +
           tr("писма → пусни върху папка", "message(s) → drop on a folder");
}

void show_drag_label(size_t count) { text_label(drag_label_text(count)); }

// The calls that ask about the last item must directly follow the button. `index` serves the
// selection of rows, while the identity, the drag and the menu go by row.id, so they hold when the
// message moves to another place in the list.
ImGuiID show_message_row(App &app, const ImRect &rect, size_t index, const MessageRow &row, bool stop) {
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    // The identity follows the message, not its place: "msgrow" and all 64 bits of the id.
    const ImGuiID id = ImHashData(&row.id, sizeof row.id, window->GetID("msgrow"));
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushOverrideID(id);
    const bool released = ImGui::InvisibleButton("##row", rect.GetSize());
    ImGui::PopID();
    const ImGuiID item = ImGui::GetItemID();
    if (stop) tab_stop();
    const bool focused = item_keyboard_focused();
    const bool hovered = ImGui::IsItemHovered();
    // Taken before the input below is handled, so a click changes this row's look from the next
    // frame on.
    const bool selected_before = row_selected(app, row.id);
    paint_row(app, window->DrawList, rect, row, selected_before, hovered);
    if (focused) paint_focus_ring(rect);

    // 1, 2: click, double click.
    const ImGuiIO &io = ImGui::GetIO();
    if (clicked_without_drag(released)) app.select_rows(index, io.KeyCtrl, io.KeyShift);
    // The toolkit reports a double click at the second press, when the first click's release has
    // already selected the row.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) app.reader_window_request = row.id;

    // 3, 4: dragging the chosen messages.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        // The first frame of the drag: the toolkit's payload is still empty.
        const ImGuiPayload *held = ImGui::GetDragDropPayload();
        // Later frames of the same drag find the payload's type set and skip this, so the dragged
        // set is fixed at the start. SetDragDropPayload copies the ids, so later changes to the
        // selection do not reach the payload.
        if (!held || !held->IsDataType(kMessageDragType)) {
            const bool member = std::find(app.selection.begin(), app.selection.end(), row.id) != app.selection.end();
            // Dragging a row outside the selection replaces it. With {3, 4, 8} chosen, dragging 4
            // carries three ids, or 24 bytes, and dragging 9 carries only 9.
            if (!member) app.selection = {row.id};
            ImGui::SetDragDropPayload(kMessageDragType, app.selection.data(), app.selection.size() * sizeof(int64_t));
            app.drag_payload_held = true;
        }
        ImGui::EndDragDropSource();
        // Replaces the toolkit's own preview, switched off by the flag above. Without a valid
        // pointer position there is no place to put the label.
        if (ImGui::IsMousePosValid()) {
            ImGui::SetNextWindowPos(ImVec2(io.MousePos.x + 14, io.MousePos.y + 10));
            ImGui::BeginTooltip();
            show_drag_label(app.selection.size());
            ImGui::EndTooltip();
        }
    }

    // 5, 6: the right button, then the menu (the button is still the last item).
    ImGui::PushOverrideID(id);
    // The flag lets a right click reach this row while another row's menu is still open; a plain
    // hover test would fail then.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        // A row inside the multi-selection keeps it, so the menu acts on all of it. This runs at
        // the press and the pop-up opens at the release, so the menu already finds the new
        // selection.
        if (std::find(app.selection.begin(), app.selection.end(), row.id) == app.selection.end()) {
            app.selection = {row.id};
            app.select_message(row.id);
        }
    }
    {
        // The list packs its rows without padding or spacing; its menu has a menu's.
        const ScopedMenuStyle menu_style;
        // The pushed row identity keeps the equal "##row-menu" names of different rows apart.
        if (ImGui::BeginPopupContextItem("##row-menu")) {
            show_message_context_menu(app, row);
            ImGui::EndPopup();
        }
    }
    ImGui::PopID();
    return item;
}

}  // namespace corvid
