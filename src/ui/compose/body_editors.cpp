// The standard body editor and the company-template editor.
#include "ui/compose/body_editors.h"

#include <SDL_scancode.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/utf8.h"
#include "outgoing/template.h"
#include "ui/compose/editor_ops.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

// [SECTION] the company template's look

constexpr Rgba kTplAccent = {0xFF, 0x6B, 0x00, 255};
constexpr Rgba kTplText = {0xC8, 0xC8, 0xD8, 255};
constexpr Rgba kTplFaint = {0x55, 0x55, 0x66, 255};
constexpr Rgba kTplWhite = {0xFF, 0xFF, 0xFF, 255};
constexpr Rgba kTplHeader = {0x13, 0x13, 0x1E, 255};
constexpr Rgba kTplHeaderRule = {0x1E, 0x1E, 0x2E, 255};
constexpr Rgba kTplBody = {0x17, 0x17, 0x22, 255};
constexpr Rgba kTplWeb = {0x0F, 0x0F, 0x18, 255};
constexpr Rgba kTplFooter = {0x09, 0x09, 0x0F, 255};
// The preview column's greatest width; in a narrower pane it takes all the width there is.
constexpr float kColumnMax = 700;

std::string drop_hint() { return tr("Пусни файловете тук, за да ги прикачиш", "Drop the files here to attach them"); }

void drag_outline(ImVec2 min, ImVec2 max) {
    ImGui::GetWindowDrawList()->AddRect(min, max, to_imu32(kAccent), 8, 0, 2.0f);
}

// Vertical space at the layout cursor.
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// One band of the preview: a fill behind whatever `content` draws at the
// band's inner width, with margins left, right, top and bottom.
template <typename F>
void band(float width, Rgba fill, float l, float r, float t, float b, F &&content) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The fill's height is known only after the content is laid out, yet it must lie behind it. So
    // the content goes into channel 1, the fill into channel 0, and the merge puts 0 first.
    // Channels of one draw list do not nest, so `content` must not split them again.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + l, top.y + t));
    // The group makes everything `content` drew count as one item, whose lower edge is read below.
    ImGui::BeginGroup();
    content(width - l - r);
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + b;
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(top, ImVec2(top.x + width, bottom), to_imu32(fill));
    draw->ChannelsMerge();
    // Back to the top to claim the full band, margins included, so the next band starts exactly at
    // `bottom`.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom - top.y));
}

// A label centred in `width` from the current cursor x.
void centred_label(std::string_view text, ImFont *font, float size, Rgba colour, float width) {
    const ImVec2 ext = measure_text(font, size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A 200-point text in 620 starts 210 in; one wider than `width` starts at the left edge
    // instead of before it.
    ImGui::SetCursorScreenPos(ImVec2(at.x + std::max(0.f, (width - ext.x) / 2), at.y));
    text_label(text, font, size, &colour);
}

void show_template_body(BodyEditorTarget &t, std::string_view signature, float width, const BodyEditorFrame &f) {
    // The preview sets all spacing to zero; the body needs 6 points between its lines, until the
    // pop at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    ImFont *bold = font_family(FontFamily::Bold);
    text_label("С Ъ О Б Щ Е Н И Е", bold, 12, &kTplAccent);
    text_label("Здравейте,", bold, 22, &kTplWhite);
    space(8);
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 60, at.y + 3), to_imu32(kTplAccent));
        ImGui::Dummy(ImVec2(60, 3));
    }
    space(12);
    if (f.focus_now) set_text_cursor(t.states, t.field, 0, 0);
    const std::string hint = f.drag_hover ? drop_hint() : tr("Пиши тук…", "Type here…");
    StyledEditOptions o;
    o.hint = hint;
    o.hint_colour = &kTplFaint;
    o.text_colour = &kTplText;
    o.font_size = 15.0f;
    // No height is given, only a least number of rows, unlike the plain editor, which passes a
    // computed height.
    o.size = ImVec2(width, 0);
    o.min_rows = 8;
    o.padding = ImVec2(0, 4);
    o.frame = false;
    o.cells = f.cells;
    if (styled_edit(t.field, t.body, t.states, o)) t.dirty = true;
    space(14);
    const CompanyAssets &assets = company_assets();
    int shown = 0;
    // Walks the signature line by line; the last line needs no line break.
    // "Regards\r\n\r\nName\r\nwww.x" gives three shown lines: the first plain, "Name" bold and
    // white, the last in the accent colour with an underline.
    for (std::string_view rest = signature; !rest.empty();) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_unicode(line);
        // Blank lines are skipped before counting, so they neither take up space nor shift which
        // line is the second.
        if (line.empty()) continue;
        ++shown;
        // The second line is tested first, so it is bold even when it holds a web word.
        if (shown == 2) {
            text_label(line, bold, 15, &kTplWhite);
        } else if (std::any_of(assets.web_words.begin(), assets.web_words.end(),
                               [&](std::string_view w) { return line.find(w) != std::string_view::npos; })) {
            text_label(line, nullptr, 15, &kTplAccent);
            // The label just drawn is the last item, so its rectangle places the one-point
            // underline.
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(a.x, b.y - 1), b, to_imu32(kTplAccent));
        } else {
            text_label(line, nullptr, 15, &kTplText);
        }
    }
    ImGui::PopStyleVar();
}

void show_template_preview(BodyEditorTarget &t, std::string_view signature, const BodyEditorFrame &f) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float column = std::min(avail, kColumnMax);
    // Centres the column, rounded down to a multiple of 1/32 point: a pane 901 wide gives 100.5,
    // and one of 700 or less gives 0.
    const float left = std::floor(std::max(0.f, (avail - column) / 2) * 32) / 32;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + left, start.y));
    // Without zero spacing, gaps would open between the bands.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The group keeps the shifted x as the start of each following item; without it the second
    // band would fall back to the pane's left edge.
    ImGui::BeginGroup();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const CompanyAssets &assets = company_assets();
    ImFont *bold = font_family(FontFamily::Bold);
    // The accent strip.
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(at, ImVec2(at.x + column, at.y + 5), to_imu32(kTplAccent));
        ImGui::Dummy(ImVec2(column, 5));
    }
    // The header band: logo left, name and tagline right.
    band(column, kTplHeader, 40, 40, 24, 20, [&](float inner) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 logo_end(at.x + 140, at.y + 63);
        // Until there is a logo texture, a plain plate of the same 140 x 63 size keeps the layout
        // unchanged.
        if (f.logo) draw->AddImage(f.logo, at, logo_end);
        else draw->AddRectFilled(at, logo_end, to_imu32(kTplHeaderRule), 6);
        // Reserves the row, as the logo and texts are only painted; with the margins of 24 and 20
        // the band is 107 high.
        ImGui::Dummy(ImVec2(inner, 63));
        const ImVec2 name = measure_text(bold, 11, assets.name), tag = measure_text(nullptr, 10, assets.tagline);
        const float block = name.y + tag.y;
        // Centres the two lines as one block beside the logo: heights of 11 and 10 leave 42
        // points, so the block starts 21 down. Each line is then set flush right by its own width.
        const float y = at.y + (63 - block) / 2;
        draw_text(draw, bold, 11, ImVec2(at.x + inner - name.x, y), kTplAccent, assets.name);
        draw_text(draw, nullptr, 10, ImVec2(at.x + inner - tag.x, y + name.y), kTplFaint, assets.tagline);
    });
    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        draw->AddRectFilled(at, ImVec2(at.x + column, at.y + 1), to_imu32(kTplHeaderRule));
        ImGui::Dummy(ImVec2(column, 1));
    }
    band(column, kTplBody, 40, 40, 30, 28, [&](float inner) { show_template_body(t, signature, inner, f); });
    band(column, kTplWeb, 40, 40, 12, 12,
         [&](float inner) { centred_label(assets.web_line, nullptr, 11, kTplAccent, inner); });
    band(column, kTplFooter, 40, 40, 10, 10, [&](float inner) {
        centred_label(tr("Официалните партньорства и правната информация се добавят при изпращане",
                         "Partner logos and the legal notice are added when sending"),
                      nullptr, 10.5f, kTplFaint, inner);
    });
    ImGui::Dummy(ImVec2(column, 14));
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// Does not test Ctrl itself; the caller has. The false turns off key repeat, so holding the key
// acts once per press. Scancodes name key positions, so the shortcuts work in a Cyrillic layout
// too.
bool ctrl_key(int scancode) { return ImGui::IsKeyPressed(scancode, false); }

}  // namespace

bool uses_template_editor(std::string_view templ) {
    // All three marks must be present, and the search is case-sensitive: "#13131E" would not
    // match. The colour equals `kTplHeader`, the header band of the preview.
    return templ.find("<!--signature-->") != std::string_view::npos &&
           templ.find("{{content}}") != std::string_view::npos && templ.find("#13131e") != std::string_view::npos;
}

void apply_style_shortcuts(BodyEditorTarget &t) {
    // The keys are looked up globally, so the check for the active field keeps a shortcut from
    // changing a body that is not being edited.
    if (ImGui::GetActiveID() != t.field || !ImGui::GetIO().KeyCtrl) return;
    // The position in this array is the marker kind passed on below, so the order must agree with
    // `wrap_selection_in_marker`.
    const int keys[3] = {SDL_SCANCODE_B, SDL_SCANCODE_I, SDL_SCANCODE_U};
    for (int kind = 0; kind < 3; ++kind)
        if (ctrl_key(keys[kind])) {
            wrap_selection_in_marker(t.states, t.field, t.body, kind);
            t.dirty = true;
        }
}

void show_body_editor(BodyEditorTarget t, ImVec2 size, const BodyEditorFrame &f) {
    // Runs before the field is drawn, so a marker added now is in the text handed to `styled_edit`
    // this frame.
    apply_style_shortcuts(t);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    if (f.focus_now) set_text_cursor(t.states, t.field, 0, 0);
    const std::string hint = f.drag_hover ? drop_hint() : tr("Напиши писмото тук", "Type a message here");
    StyledEditOptions o;
    o.hint = hint;
    o.font_size = 14.5f;
    // At least 20 x 14.5 + 12 = 302 points high: a pane of 200 gives 302, one of 500 keeps 500.
    o.size = ImVec2(size.x, std::max(size.y, 20 * o.font_size + 12));
    o.padding = ImVec2(6, 6);
    o.cells = f.cells;
    if (styled_edit(t.field, t.body, t.states, o)) t.dirty = true;
    if (f.drag_hover) drag_outline(min, ImVec2(min.x + size.x, min.y + size.y));
}

void show_template_editor(BodyEditorTarget t, std::string_view templ, ImVec2 size, const BodyEditorFrame &f) {
    apply_style_shortcuts(t);
    const std::string signature = template_signature_text(templ);
    // Taken before the child region moves the cursor; the outline below needs the pane's upper
    // left corner.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::BeginChild(ImGui::GetID("tplscroll"), size, false);
    show_template_preview(t, signature, f);
    // Must follow `BeginChild` whatever it returned. Afterwards the current draw list is the outer
    // window's again, so the outline does not scroll with the preview.
    ImGui::EndChild();
    if (f.drag_hover) drag_outline(min, ImVec2(min.x + size.x, min.y + size.y));
}

const CompanyAssets &company_assets() {
    // Built on the first call and kept to the end of the program, so references to it and views of
    // its texts stay valid.
    static const CompanyAssets assets = {
        "R I V O R O V O R O R I",
        "Corvid Mail",
        "rivorovorori.bg   ·   mail.rivorovorori.bg",
        {"rivorovorori.bg", "www.", "http://", "https://"},
    };
    return assets;
}

const std::vector<uint8_t> &company_logo_pixels() {
    // A neutral plate: an accent disc with a white wing line, and three
    // rules in the template's text colour beside it.
    static const std::vector<uint8_t> pixels = [] {
        // Four bytes per pixel, row after row, all zero at first: whatever is not painted stays
        // fully transparent.
        std::vector<uint8_t> px(size_t(kLogoWidth) * kLogoHeight * 4, 0);
        // Lays a colour over a pixel, with `cover` as the painted share of it, limited to 1. The
        // colour is stored without alpha multiplied in, hence the division by `out`. White at
        // cover 0.5 over the opaque accent (255, 107, 0) gives (255, 181, 128). Coordinates are
        // not checked; the loops below stay inside the image.
        const auto put = [&](int x, int y, Rgba c, float cover) {
            if (cover <= 0) return;
            uint8_t *p = &px[(size_t(y) * kLogoWidth + x) * 4];
            const float a = std::min(1.f, cover) * c.a / 255.f;
            const float under = p[3] / 255.f;
            const float out = a + under * (1 - a);
            const uint8_t ch[3] = {c.r, c.g, c.b};
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t(out > 0 ? (ch[i] * a + p[i] * under * (1 - a)) / out + 0.5f : 0);
            p[3] = uint8_t(out * 255 + 0.5f);
        };
        const float cx = 67, cy = 67, r = 58;
        for (int y = 0; y < kLogoHeight; ++y)
            for (int x = 0; x < kLogoWidth; ++x) {
                // Measured from the pixel's centre, hence the halves.
                const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                // Softens the rim over one pixel: full cover at distance 57.5, half at 58, none
                // from 58.5.
                put(x, y, kTplAccent, r + 0.5f - d);
                // The wing: a white band across the disc, rising to the right.
                const float band_d = std::abs((y + 0.5f - cy) + 0.45f * (x + 0.5f - cx));
                // Drawn after the disc, so it lies on top. It is solid up to 4.5 above or below
                // the sloping line, fades out by 5.5, and stops 8 pixels short of the rim.
                if (d < r - 8) put(x, y, kTplWhite, 5.5f - band_d);
                for (int k = 0; k < 3; ++k) {
                    // Three rules from x = 140, each 10 high: tops at 38, 62 and 86, lengths 150,
                    // 110 and 70. The disc ends before x = 126, so they never overlap it.
                    const float top = 38 + k * 24.f, len = 150 - k * 40.f;
                    if (x >= 140 && x < 140 + len && y >= top && y < top + 10) put(x, y, kTplText, 1);
                }
            }
        return px;
    }();
    return pixels;
}

}  // namespace corvid
