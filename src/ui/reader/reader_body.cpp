// The body area: the image decision and bar, the HTML view's request, and
// the text view (blocks of plain lines, link lines, the text selection with
// its copy, and the scroll offset kept per message).
#include "ui/reader/reader_body.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/keyboard_focus.h"
#include "ui/kit/theme.h"
#include "ui/reader/attachment_strip.h"
#include "ui/reader/message_page.h"
#include "ui/reader/reader_text.h"

namespace corvid {
namespace {

constexpr char32_t kIconShield = 0xE83D;
constexpr float kBodySize = 14.5f, kHeaderSize = 11;

// Remote images of the message may load: the user allowed them for it, or
// its sender is trusted (asked once per shown message).
bool images_allowed(App &app, const MessageView &view) {
    if (app.show_images_for.contains(view.id)) return true;
    if (!app.sender_trust || app.sender_trust->first != view.id)
        app.sender_trust = std::make_pair(view.id, app.engine->is_trusted_sender(view.from_addr));
    return app.sender_trust->second;
}

void show_image_bar(App &app, const MessageView &view, bool allowed, Rgba muted, bool standalone) {
    if (!view.has_html && view.remote_images == 0) return;
    RowFlow row;
    const auto button = [&](const char *id, const std::string &label) {
        row.next(measure_text(nullptr, 0, label).x + ImGui::GetStyle().FramePadding.x * 2);
        const bool clicked = text_button(id, label);
        tab_stop();
        return clicked;
    };
    if (view.remote_images > 0 && !allowed) {
        const std::string note = utf8_of(kIconShield) + "  " + std::to_string(view.remote_images) + " " +
                                 tr("външни изображения са спрени (защита от проследяване)",
                                    "remote images blocked (tracking protection)");
        row.next(measure_text(nullptr, 0, note).x);
        text_label(note, nullptr, 0, &muted);
        if (button("##show-images", tr("Покажи изображенията", "Show images"))) app.show_images_for.insert(view.id);
        if (button("##trust-sender", tr("Винаги от този подател", "Always from this sender"))) {
            app.engine->trust_sender(view.from_addr);
            app.show_images_for.insert(view.id);
            app.sender_trust.reset();  // asked again for the next frame's answer
        }
    }
    if (view.has_html && !standalone) {
        const std::string label =
            app.show_as_text ? tr("Покажи като HTML", "Show as HTML") : tr("Покажи като текст", "Show as text");
        if (button("##as-text", label)) app.show_as_text = !app.show_as_text;
    }
}

// The HTML view's request for this frame: the rest of the pane, reserved
// whole, and the markup of the body.
void post_html_view(App &app, const MessageView &view, bool images) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(1.f, avail.x), std::max(1.f, avail.y));
    ImGui::Dummy(size);
    HtmlViewRequest r;
    r.draw = ImGui::GetWindowDrawList();
    r.hovered = ImGui::IsItemHovered();
    r.message_id = view.id;
    if (app.show_headers) r.body_html = mime_headers_html(view.headers);
    if (view.has_html && !app.show_as_text) {
        // Only this part is the message's own markup; the page builder sanitizes it alone.
        r.html_start = r.body_html.size();
        r.body_html += view.html;
    } else {
        r.body_html += plain_text_body_html(view.text);
    }
    r.images = images;
    r.left = at.x, r.top = at.y, r.right = at.x + size.x, r.bottom = at.y + size.y;
    app.html_view_request = std::move(r);
}

// Draws the text view's content line by line at explicit positions inside
// its scroll area, and on the way finds the text offset under the pointer
// (for the selection) and collects the shown text (for a copy).
class TextViewPainter {
public:
    TextViewPainter(App &app, const MessageView &view, bool standalone)
        : app_(app), view_id_(view.id), standalone_(standalone), dark_(app.settings.dark),
          font_(font_family(FontFamily::Proportional)), draw_(ImGui::GetWindowDrawList()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        left_ = at.x;
        top_ = y_ = at.y;
        right_ = at.x + std::max(1.f, ImGui::GetContentRegionAvail().x);
        clip_ = ImGui::GetCurrentWindow()->ClipRect;
        mouse_ = ImGui::GetIO().MousePos;
        const BodySelection &sel = app.body_selection;
        ours_ = sel.message_id == view_id_ && sel.standalone == standalone_;
        if (ours_) sel_lo_ = std::min(sel.anchor, sel.focus), sel_hi_ = std::max(sel.anchor, sel.focus);
        find_pointer_ = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || (ours_ && sel.dragging);
        const ImGuiIO &io = ImGui::GetIO();
        copy_ = ours_ && sel_hi_ > sel_lo_ && io.KeyCtrl && !io.WantTextInput &&
                ImGui::IsKeyPressed(SDL_SCANCODE_C, false);
    }

    // A run of lines as one wrapping label (line feeds inside start new lines).
    void block(std::string_view text, float size, Rgba colour) {
        need_glyphs(font_, text);
        const float scale = size / font_->FontSize, wrap = std::max(1.f, right_ - left_);
        const float top = y_;
        size_t start = 0;
        while (true) {
            const size_t lf = text.find('\n', start);
            const size_t end = lf == std::string_view::npos ? text.size() : lf;
            const char *s = text.data() + start, *e = text.data() + end;
            if (s == e) {
                run({}, doc_ + start, ImVec2(left_, y_), size, colour, true);
                y_ += size;
            }
            while (s < e) {
                const char *cut = font_->CalcWordWrapPositionA(scale, s, e, wrap);
                if (cut <= s) {  // a character wider than the view still takes a line of its own
                    size_t pos = static_cast<size_t>(s - text.data());
                    utf8_next(text, pos);
                    cut = text.data() + pos;
                }
                run(std::string_view(s, static_cast<size_t>(cut - s)), doc_ + static_cast<size_t>(s - text.data()),
                    ImVec2(left_, y_), size, colour, true);
                y_ += size;
                s = cut;
                // Blanks at a wrap belong to neither line, as the toolkit lays them out.
                while (s < e && (*s == ' ' || *s == '\t')) ++s;
            }
            if (lf == std::string_view::npos) break;
            start = lf + 1;
        }
        if (drawn_text_logging())
            record_drawn_text({std::string(text), 0, ImVec2(left_, top), ImVec2(right_, y_), colour, true, false});
        shown(text);
    }

    // A thin rule across the view.
    void rule() {
        y_ += 4;
        draw_->AddLine(ImVec2(left_, y_), ImVec2(right_, y_), ImGui::GetColorU32(ImGuiCol_Separator));
        y_ += 5;
    }

    // A line with web addresses: its words and links flowing left to right.
    void link_line(std::string_view line, size_t index) {
        const std::vector<LinkLinePiece> pieces = link_line_pieces(line);
        const Rgba text_colour = palette(dark_).text, link = link_colour(dark_);
        float x = left_;
        size_t offset = doc_;
        bool row_start = true;
        ImGui::PushID(static_cast<int>(index));
        for (size_t i = 0; i < pieces.size(); ++i) {
            const LinkLinePiece &piece = pieces[i];
            const float w = measure_text(font_, kBodySize, piece.text).x;
            if (x > left_ && x + w > right_) {
                x = left_;
                y_ += kBodySize;
                row_start = true;
            }
            const ImVec2 at(x, y_), end(x + w, y_ + kBodySize);
            if (piece.target.empty()) {
                run(piece.text, offset, at, kBodySize, text_colour, row_start);
                if (drawn_text_logging()) record_drawn_text({piece.text, 0, at, end, text_colour, true, false});
            } else {
                ImGui::SetCursorScreenPos(at);
                ImGui::PushID(static_cast<int>(i));
                const bool released = ImGui::InvisibleButton("##link", ImVec2(std::max(1.f, w), kBodySize));
                const bool hovered = ImGui::IsItemHovered();
                ImGui::PopID();
                run(piece.text, offset, at, kBodySize, link, row_start);
                if (hovered) {
                    draw_->AddLine(ImVec2(x, end.y - 1), ImVec2(end.x, end.y - 1), to_imu32(link));
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    ImGui::BeginTooltip();
                    text_label(piece.target);
                    ImGui::EndTooltip();
                }
                if (drawn_text_logging()) record_drawn_text({piece.text, 0, at, end, link, true, true});
                if (clicked_without_drag(released) && app_.open_url) app_.open_url(piece.target);
            }
            x += w;
            offset += piece.text.size();
            row_start = false;
        }
        ImGui::PopID();
        y_ += kBodySize;
        shown(line);
    }

    // Gives the scroll area its height, then takes the pointer's press, drag
    // and release into the selection and copies it on Ctrl+C.
    void finish() {
        ImGui::SetCursorScreenPos(ImVec2(left_, top_));
        ImGui::Dummy(ImVec2(right_ - left_, std::max(0.f, y_ - top_)));
        BodySelection &sel = app_.body_selection;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered()) {
            sel = BodySelection{view_id_, standalone_, pointer_, pointer_, true};
        } else if (ours_ && sel.dragging) {
            if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                sel.focus = pointer_;
            } else {
                sel.dragging = false;
            }
        }
        if (copy_ && sel_lo_ < text_.size())
            ImGui::SetClipboardText(text_.substr(sel_lo_, std::min(sel_hi_, text_.size()) - sel_lo_).c_str());
    }

private:
    // One laid-out line or piece: its selection highlight, its text (when
    // in view) and the offset under the pointer.
    void run(std::string_view text, size_t doc, ImVec2 at, float size, Rgba colour, bool row_start) {
        const size_t doc_end = doc + text.size();
        if (sel_hi_ > sel_lo_ && sel_lo_ <= doc_end && sel_hi_ > doc) {
            const size_t from = std::max(sel_lo_, doc) - doc, to = std::min(sel_hi_, doc_end) - doc;
            float x0 = at.x + width(text.substr(0, from), size), x1 = at.x + width(text.substr(0, to), size);
            if (sel_hi_ > doc_end) x1 += size / 3;  // the line's end is selected too
            if (x1 > x0)
                draw_->AddRectFilled(ImVec2(x0, at.y), ImVec2(x1, at.y + size), to_imu32(palette(dark_).selection));
        }
        if (!text.empty() && at.y + size >= clip_.Min.y && at.y <= clip_.Max.y)
            draw_->AddText(font_, size, at, to_imu32(colour), text.data(), text.data() + text.size());
        if (find_pointer_ && mouse_.y >= at.y) {
            if (mouse_.y < at.y + size) {
                if (mouse_.x >= at.x || row_start) pointer_ = doc + offset_at(text, mouse_.x - at.x, size);
            } else {
                pointer_ = doc_end;
            }
        }
    }

    // An empty text measures nothing (a blank line's text has no characters to point at).
    float width(std::string_view text, float size) const {
        return text.empty() ? 0.f : measure_text(font_, size, text).x;
    }

    // The character boundary nearest to `dx` points from the text's start.
    size_t offset_at(std::string_view text, float dx, float size) const {
        size_t pos = 0;
        float x = 0;
        while (pos < text.size()) {
            const size_t at = pos;
            utf8_next(text, pos);
            const float w = width(text.substr(at, pos - at), size);
            if (dx < x + w / 2) return at;
            x += w;
        }
        return text.size();
    }

    // What a block or line adds to the shown text: itself and a line feed.
    void shown(std::string_view text) {
        if (copy_) {
            text_ += text;
            text_ += '\n';
        }
        doc_ += text.size() + 1;
    }

    App &app_;
    int64_t view_id_;
    bool standalone_, dark_;
    ImFont *font_;
    ImDrawList *draw_;
    float left_ = 0, right_ = 0, top_ = 0, y_ = 0;
    ImRect clip_;
    ImVec2 mouse_;
    bool ours_ = false, find_pointer_ = false, copy_ = false;
    size_t sel_lo_ = 0, sel_hi_ = 0, pointer_ = 0, doc_ = 0;
    std::string text_;
};

// The text view: one scroll area per window kind, its offset kept per message.
void show_text_view(App &app, const MessageView &view, bool standalone) {
    const size_t slot = standalone ? 1 : 0;
    const std::pair<int64_t, bool> key(view.id, standalone);
    if (app.body_scroll_shown[slot] != view.id) {
        // Another message in the same scroll area: its own offset comes back.
        const auto kept = app.body_scroll.find(key);
        ImGui::SetNextWindowScroll(ImVec2(0, kept == app.body_scroll.end() ? 0.f : kept->second));
        app.body_scroll_shown[slot] = view.id;
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool open = ImGui::BeginChild(standalone ? "##body-standalone" : "##body",
                                        ImVec2(std::max(1.f, avail.x), std::max(1.f, avail.y)));
    if (open) {
        TextViewPainter painter(app, view, standalone);
        const Rgba text_colour = palette(app.settings.dark).text;
        if (app.show_headers) {
            painter.block(view.headers, kHeaderSize, text_colour);
            painter.rule();
        }
        // Runs of plain lines go out as one label each; lines with a web address word by word.
        // A label ends without the line feed of its last line; its blank lines, at
        // its end too (before a link line), stay, so paragraphs keep apart.
        std::string pending;
        const auto flush = [&] {
            if (pending.empty()) return;
            std::string_view label = pending;
            label.remove_suffix(1);
            painter.block(label, kBodySize, text_colour);
            pending.clear();
        };
        const std::vector<std::string_view> lines = text_view_lines(view.text);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (is_link_line(lines[i])) {
                flush();
                painter.link_line(lines[i], i);
            } else {
                pending += lines[i];
                pending += '\n';
            }
        }
        flush();
        painter.finish();
        app.body_scroll[key] = ImGui::GetScrollY();
    }
    ImGui::EndChild();
}

}  // namespace

void vertical_space(float points) {
    const ImGuiWindow *w = ImGui::GetCurrentWindow();
    ImGui::SetCursorScreenPos(ImVec2(w->DC.CursorPos.x, w->DC.CursorPosPrevLine.y + w->DC.PrevLineSize.y + points));
}

void show_body_area(App &app, const MessageView &view, bool standalone) {
    const bool images = images_allowed(app, view);
    show_image_bar(app, view, images, palette(app.settings.dark).muted, standalone);
    if (!view.attachments.empty()) {
        vertical_space(4);
        show_attachments(app, view);
    }
    vertical_space(6);
    ImGui::Separator();
    // The HTML view's host keeps show_as_text on while it has failed.
    // A message too deeply nested for the page's layout is shown as text.
    if (app.html_view.available && !app.html_view_failed && !standalone && app.html_view.too_deep_id != view.id) {
        post_html_view(app, view, images);
    } else {
        show_text_view(app, view, standalone);
    }
}

}  // namespace corvid
