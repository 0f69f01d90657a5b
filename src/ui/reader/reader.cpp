// The reading pane's states, the read mark, and an open message's upper
// part: action bar, header block, Cc, reply buttons, authentication,
// warnings and report. The body area is in reader_body.cpp.
#include "ui/reader/reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "base/text.h"
#include "platform/shell_open.h"
#include "store/folder_roles.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/date_text.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/theme.h"
#include "ui/reader/print_page.h"
#include "ui/reader/reader_body.h"
#include "ui/reader/reader_more.h"
#include "ui/reader/reader_text.h"

namespace corvid {
namespace {

constexpr Rgba kGreen{0x3D, 0xB8, 0x6B, 255};
// The glyphs drawn here, by their code points in the icon font.
constexpr char32_t kIconMail = 0xE715, kIconShield = 0xE83D, kIconWarning = 0xE7BA;
constexpr char32_t kIconReply = 0xE97A, kIconReplyAll = 0xE8C2, kIconForward = 0xE72D;

// Moves the cursor so that an item `width` wide stands in the middle of the
// content region.
void centre_next(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, (avail - width) / 2));
}

// A tooltip of plain lines, drawn through the text helpers.
void tooltip_lines(std::initializer_list<std::string_view> lines) {
    ImGui::BeginTooltip();
    for (std::string_view line : lines) text_label(line);
    ImGui::EndTooltip();
}

// The mark-as-read step of a shown message. Returns the delay until the
// mark falls due, 0 when nothing waits.
int mark_read_step(App &app, UiClock::time_point now) {
    if (app.read_marked || !app.selected || !app.reader_view || *app.selected != app.reader_view->id) return 0;
    const UiClock::duration elapsed = now > app.selected_at ? now - app.selected_at : UiClock::duration::zero();
    const int64_t whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (whole < static_cast<int64_t>(app.settings.mark_read_secs)) {
        const auto due = std::chrono::seconds(app.settings.mark_read_secs) + std::chrono::milliseconds(20) - elapsed;
        return static_cast<int>(std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(due).count()));
    }
    const int64_t id = *app.selected;
    app.read_marked = true;
    app.engine->set_messages_flag({id}, "seen", true);
    const auto row = std::find_if(app.rows.begin(), app.rows.end(), [&](const MessageRow &r) { return r.id == id; });
    if (row != app.rows.end()) row->seen = true;
    return 0;
}

// A frame as wide as the content region holding one wrapping label.
void boxed_label(const std::string &text, ImFont *font, Rgba text_colour, Rgba premultiplied_fill, float margin) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(1.f, ImGui::GetContentRegionAvail().x);
    const float wrap = std::max(1.f, width - 2 * margin);
    if (!font) font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    need_glyphs(font, text);
    const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
    const ImVec2 end(at.x + width, at.y + ext.y + 2 * margin);
    ImGui::GetWindowDrawList()->AddRectFilled(at, end, to_imu32(straight_alpha(premultiplied_fill)), 6);
    ImGui::SetCursorScreenPos(ImVec2(at.x + margin, at.y + margin));
    wrapped_label(text, font, size, &text_colour, wrap);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, end.y - at.y));
}

// The 44 px header block: avatar, date, folder chip, sender name (a click
// opens the sender pane) and recipients, drawn with shapes and texts.
void header_block(App &app, const MessageView &view, bool standalone, Rgba muted) {
    const bool dark = app.settings.dark;
    ImFont *prop = font_family(FontFamily::Proportional), *bold = font_family(FontFamily::Bold);
    ImDrawList *d = ImGui::GetWindowDrawList();
    const ImVec2 b0 = ImGui::GetCursorScreenPos();
    const float width = std::max(1.f, ImGui::GetContentRegionAvail().x);
    const float right = b0.x + width, left = b0.x + 50;

    const std::string name = header_sender_name(view.from);
    paint_avatar(d, ImVec2(b0.x + 20, b0.y + 22), 20, name, view.from_addr);

    const std::string date = format_date_time(view.date);
    const float date_w = measure_text(prop, 12, date).x;
    draw_text(d, prop, 12, ImVec2(right - date_w, b0.y + 4), muted, date);
    float cursor = right - date_w - 8;

    const auto folder = std::find_if(app.sidebar_folders.begin(), app.sidebar_folders.end(),
                                     [&](const Folder &f) { return f.id == view.folder_id; });
    if (folder != app.sidebar_folders.end()) {
        const std::string chip = role_display_name(folder->role).value_or(folder->name);
        if (!chip.empty()) {
            const ImVec2 ext = measure_text(prop, 11, chip);
            const ImVec2 c0(cursor - (ext.x + 10), b0.y + 2), c1(cursor, b0.y + 2 + ext.y + 4);
            d->AddRect(c0, c1, to_imu32(chip_outline(dark)), 3, 0, 1);
            draw_text(d, prop, 11, ImVec2(c0.x + 5, c0.y + 2), muted, chip);
            cursor = c0.x - 6;
        }
    }

    ImGui::SetCursorScreenPos(ImVec2(left, b0.y + 2));
    const ItemResponse drawn = show_truncated_label(name.empty() ? view.from_addr : name, bold, 14, kAccent,
                                                    std::max(cursor - left, 40.f));
    ImGui::SetCursorScreenPos(drawn.min);
    ImGui::PushID("sender");
    ImGui::PushID(std::to_string(view.id).c_str());
    ImGui::PushID(standalone ? 1 : 0);
    const bool released = ImGui::InvisibleButton(
        "##name", ImVec2(std::max(1.f, drawn.max.x - drawn.min.x), std::max(1.f, drawn.max.y - drawn.min.y)));
    tab_stop();
    focus_ring(ImRect(ImVec2(drawn.min.x - 3, drawn.min.y - 1), ImVec2(drawn.max.x + 3, drawn.max.y + 1)), 3);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const std::string hint = tr("Цък — подател и кореспонденция", "Click — sender & correspondence");
        tooltip_lines({view.from, hint});
    }
    if (clicked_without_drag(released)) {
        // The two panes share one place: opening this one closes the AI panel.
        app.sender_pane_open = true;
        app.ai_panel_open = false;
    }

    ImGui::SetCursorScreenPos(ImVec2(left, b0.y + 24));
    show_truncated_label(tr("до", "to") + " " + view.to, prop, 12.5f, muted, right - left);
    ImGui::SetCursorScreenPos(b0);
    ImGui::Dummy(ImVec2(width, 44));
}

}  // namespace

// A label in a column centred in the pane; a text wider than the pane wraps.
void centred_label(const std::string &text, Rgba colour) {
    const float avail = std::max(1.f, ImGui::GetContentRegionAvail().x);
    const float width = measure_text(nullptr, 0, text).x;
    centre_next(std::min(width, avail));
    wrapped_label(text, nullptr, 0, &colour, avail);
}

// The busy indicator: an arc turning once a second, one interactive row high.
void spinner(UiClock::time_point now, Rgba colour) {
    const float h = ImGui::GetFrameHeight();
    centre_next(h);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(h, h));
    const double turns = std::chrono::duration<double>(now.time_since_epoch()).count();
    const float start = static_cast<float>(std::fmod(turns, 1.0) * 2 * IM_PI);
    ImDrawList *d = ImGui::GetWindowDrawList();
    d->PathArcTo(ImVec2(at.x + h / 2, at.y + h / 2), h / 2 - 2, start, start + IM_PI * 1.5f, 24);
    d->PathStroke(to_imu32(colour), 0, 2.5f);
}

int show_reader_panel(App &app, ImVec2 min, ImVec2 max, UiClock::time_point now) {
    // The panel's window is laid out already: its cursor stands at `min`.
    (void)min, (void)max;
    const Rgba muted = palette(app.settings.dark).muted;
    if (app.reader_error) {
        ImGui::Dummy(ImVec2(0, 40));
        centred_label(*app.reader_error, kErrorRed);
        return 0;
    }
    if (!app.reader_view && app.selected) {
        ImGui::Dummy(ImVec2(0, 80));
        spinner(now, muted);
        centred_label(tr("Изтегляне на писмото…", "Downloading message…"), muted);
        return 50;  // the spinner turns
    }
    if (!app.reader_view) {
        ImGui::Dummy(ImVec2(0, 80));
        const IconText glyph = icon_text(kIconMail);
        const ImVec2 ext = glyph.measure(52);
        centre_next(ext.x);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ext);
        glyph.draw(ImGui::GetWindowDrawList(), 52, ImVec2(at.x + ext.x / 2, at.y + ext.y / 2),
                   Rgba{muted.r, muted.g, muted.b, 128});
        centred_label(tr("Избери писмо", "Select a message"), muted);
        return 0;
    }
    const int repaint = mark_read_step(app, now);
    show_reader(app, *app.reader_view, false);
    return repaint;
}

void show_reader(App &app, const MessageView &view, bool standalone) {
    const Palette &p = palette(app.settings.dark);
    const Rgba muted = p.muted;

    // Action bar: the subject heading, and on the right the More button's place.
    const float row_w = ImGui::GetContentRegionAvail().x;
    const ImVec2 bar = ImGui::GetCursorScreenPos();
    ImFont *bold = font_family(FontFamily::Bold);
    const std::string subject = view.subject.empty() ? tr("(без тема)", "(no subject)") : view.subject;
    const float subject_h = measure_text(bold, 17, subject).y;
    ImGui::SetCursorScreenPos(ImVec2(bar.x, bar.y + std::max(0.f, (26 - subject_h) / 2)));
    const ItemResponse heading = show_truncated_label(subject, bold, 17, p.text, std::max(1.f, row_w - 40));
    if (heading.hovered && !view.subject.empty()) tooltip_lines({view.subject});
    // The More button in the rest of the row.
    ImGui::SetCursorScreenPos(ImVec2(bar.x + std::max(0.f, row_w - 36), bar.y - 1));
    show_more_button(app, view, standalone);
    ImGui::SetCursorScreenPos(bar);
    ImGui::Dummy(ImVec2(std::max(1.f, row_w - 40), 26));
    vertical_space(8);

    header_block(app, view, standalone, muted);

    if (!view.cc.empty()) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 50);
        wrapped_label(tr("копие", "cc") + " " + view.cc, nullptr, 0, &muted);
    }

    if (standalone) {
        struct ReplyButton {
            char32_t icon;
            const char *bulgarian, *english;
            bool reply_all, forward;
        };
        static constexpr ReplyButton buttons[] = {
            {kIconReply, "Отговор", "Reply", false, false},
            {kIconReplyAll, "До всички", "Reply all", true, false},
            {kIconForward, "Препрати", "Forward", false, true},
        };
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 44);
        for (size_t i = 0; i < std::size(buttons); ++i) {
            const ReplyButton &b = buttons[i];
            if (i > 0) ImGui::SameLine();
            ImGui::PushID(static_cast<int>(i));
            const bool clicked = icon_button("##reply", b.icon, tr(b.bulgarian, b.english), true);
            tab_stop();
            ImGui::PopID();
            if (clicked) {
                // The builder works on the reader's open message: this window's becomes it.
                app.reader_view = std::make_unique<MessageView>(view);
                open_reply_or_forward(app, b.reply_all, b.forward);
                return;  // `view` may be gone with what the reader held; the next frame draws on
            }
        }
    }

    if (!view.authentication.empty()) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 50);
        const Rgba colour = authentication_passes(view.authentication) ? kGreen : kAccent;
        const ItemResponse r = wrapped_label(utf8_of(kIconShield) + "  " + view.authentication, nullptr, 0, &colour);
        if (r.hovered)
            tooltip_lines({tr("Резултатът от проверките на получаващия сървър (Authentication-Results)",
                              "Checks reported by the receiving server (Authentication-Results)")});
    }
    vertical_space(4);

    for (const std::string &warning : view.warnings)
        boxed_label(utf8_of(kIconWarning) + "  " + warning, nullptr, kErrorRed, Rgba{27, 8, 8, 30}, 8);
    if (!view.report.empty()) {
        const std::string text = (view.report_read ? "\u2714" : "\u2709") + std::string("  ") + view.report;
        if (view.report_read) {
            boxed_label(text, bold, kGreen, Rgba{6, 23, 9, 36}, 10);
        } else {
            boxed_label(text, bold, kAccent, Rgba{34, 20, 4, 36}, 10);
        }
    }

    show_body_area(app, view, standalone);
}

void print_message(const MessageView &view) {
    // A failed write opens nothing and says nothing; so does a failed start.
    if (auto path = write_print_page(view, format_date_time(view.date))) (void)shell_open(*path);
}

void open_html_in_browser(const MessageView &view) {
    if (auto path = write_browser_copy(view)) (void)shell_open(*path);
}

}  // namespace corvid
