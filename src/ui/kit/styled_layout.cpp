// The styled-text layouter: one pass over the text, word wrapping, caret
// geometry, and drawing of the visible lines.
#include "ui/kit/styled_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/utf8.h"
#include "ui/kit/drawn_text.h"
#include "ui/kit/fonts.h"

namespace corvid {
namespace {

// A cell (emoji and the like) is this much wider than the font size.
constexpr float kCellAdvance = 1.25f;
// Smaller than the advance, so a cell keeps a gap on both sides: at size 20 it advances 25 and its
// square is 23, leaving 1 each side.
constexpr float kCellSide = 1.15f;

// The order follows the style bits, so `style & 3` indexes it directly: bold is 1, italic 2, both
// 3.
std::array<ImFont *, 4> style_fonts() {
    return {font_family(FontFamily::Proportional), font_family(FontFamily::Bold), font_family(FontFamily::Italic),
            font_family(FontFamily::BoldItalic)};
}

// Valid only for a `cp` that passed is_style_marker: U+E000 gives 1, U+E001 gives 2, U+E002 gives
// 4, matching StyleBits.
uint8_t marker_bit(char32_t cp) { return uint8_t(1u << (cp - 0xE000)); }

}  // namespace

size_t char_to_byte(std::string_view text, size_t index) { return utf8_prefix(text, index).size(); }

size_t char_count(std::string_view text) { return utf8_length(text); }

size_t StyledLayout::line_of(size_t index) const {
    const auto it = std::upper_bound(lines.begin(), lines.end(), uint32_t(std::min(index, count())));
    return size_t(it - lines.begin()) - 1;
}

// The index where the next line starts already belongs to that line, so the last caret position
// here is one before it: ahead of the newline or blank that ends the line, or ahead of the last
// character when a long word was split.
size_t StyledLayout::line_end(size_t line) const {
    if (line + 1 >= lines.size()) return count();
    return lines[line + 1] - 1;
}

ImVec2 StyledLayout::caret_pos(size_t index) const {
    index = std::min(index, count());
    return ImVec2(x[index], float(line_of(index)) * line_height);
}

size_t StyledLayout::index_at(ImVec2 p) const {
    const float row = line_height > 0 ? std::floor(p.y / line_height) : 0;
    const size_t line = size_t(std::clamp(row, 0.f, float(lines.size() - 1)));
    const size_t first = lines[line], last = line_end(line);
    // The midpoint between two carets decides which is nearer. Stopping before `last` keeps x[j +
    // 1] on this line; on the next line x starts again from the left.
    for (size_t j = first; j < last; ++j)
        if (p.x < (x[j] + x[j + 1]) / 2) return j;
    return last;
}

StyledLayout layout_styled_text(std::string_view text, float wrap_width, float size) {
    const auto fonts = style_fonts();
    std::array<float, 4> scale{};
    for (size_t i = 0; i < 4; ++i) scale[i] = size / fonts[i]->FontSize;

    StyledLayout lay;
    lay.size = size;
    lay.line_height = size;
    lay.wrap_width = wrap_width;
    // A character takes at least one byte, so the byte count bounds the number of entries.
    lay.bytes.reserve(text.size() + 1);
    lay.x.reserve(text.size() + 1);
    lay.style.reserve(text.size());
    lay.kind.reserve(text.size());
    lay.lines.push_back(0);

    uint8_t st = 0;
    float x = 0;
    size_t brk = 0;  // first character after the last blank of the current line (0: none)
    for (size_t pos = 0; pos < text.size();) {
        const size_t i = lay.style.size();
        lay.bytes.push_back(uint32_t(pos));
        const char32_t cp = utf8_next(text, pos);
        if (is_style_marker(cp)) {
            lay.x.push_back(x);
            lay.style.push_back(st);
            lay.kind.push_back(kCharMarker);
            // Toggled after the marker's own entry is stored, so the change applies from the next
            // character on; a second marker of the same kind switches the style off. Line breaks
            // leave the style in force.
            st ^= marker_bit(cp);
            continue;
        }
        if (cp == '\n') {
            lay.x.push_back(x);
            lay.style.push_back(st);
            lay.kind.push_back(kCharNewline);
            lay.line_width.push_back(x);
            x = 0;
            brk = 0;
            // The newline stays on the line it ends, so text ending in one still gets an empty
            // last line for the caret.
            lay.lines.push_back(uint32_t(i + 1));
            continue;
        }
        const size_t f = st & 3;
        const ImFontGlyph *glyph =
            cp <= 0xFFFF ? fonts[f]->FindGlyphNoFallback(static_cast<ImWchar>(cp)) : nullptr;
        const bool cell = glyph == nullptr && cp >= 0x20;
        const float advance = cell ? size * kCellAdvance
                                   : fonts[f]->GetCharAdvance(static_cast<ImWchar>(cp <= 0xFFFF ? cp : 0xFFFD)) *
                                         scale[f];
        const size_t first = lay.lines.back();
        // Blanks never wrap but hang past the edge, and a character too wide for the whole line
        // stays if it is the line's first.
        if (wrap_width > 0 && x + advance > wrap_width && cp != ' ' && i > first) {
            if (brk > first) {
                // The word since the last blank moves to the next line.
                const float shift = brk < i ? lay.x[brk] : x;
                // Entries already placed for the word are rebased to the new line. With 10-wide
                // characters and a wrap width of 50, "aaa bbb" overflows at the second b: brk is
                // 4, shift is 40, the first b moves to 0 and the second lands at 10.
                for (size_t j = brk; j < i; ++j) lay.x[j] -= shift;
                lay.line_width.push_back(shift);
                x -= shift;
                lay.lines.push_back(uint32_t(brk));
            } else {
                lay.line_width.push_back(x);
                x = 0;
                lay.lines.push_back(uint32_t(i));
            }
            brk = 0;
        }
        lay.x.push_back(x);
        lay.style.push_back(st);
        lay.kind.push_back(cell ? kCharCell : kCharText);
        x += advance;
        if (cp == ' ') brk = i + 1;
    }
    // The closing entries give the end of the text a caret position and let bytes[j + 1] bound the
    // last character.
    lay.bytes.push_back(uint32_t(text.size()));
    lay.x.push_back(x);
    lay.line_width.push_back(x);
    for (float w : lay.line_width) lay.width = std::max(lay.width, w);
    return lay;
}

void draw_styled_text(ImDrawList *draw, const StyledLayout &lay, std::string_view text, ImVec2 origin,
                      float clip_top, float clip_bottom, Rgba colour, GlyphSource *cells) {
    if (lay.line_height <= 0 || lay.lines.empty()) return;
    const auto fonts = style_fonts();
    const ImU32 col = to_imu32(colour);
    // One baseline, taken from the proportional font, keeps the underline level across bold and
    // italic runs.
    const float base = fonts[0]->Ascent * (lay.size / fonts[0]->FontSize);
    const size_t first_line = size_t(std::max(0.f, std::floor((clip_top - origin.y) / lay.line_height)));
    const float cell = lay.size * kCellSide;
    for (size_t line = first_line; line < lay.lines.size(); ++line) {
        const float top = origin.y + float(line) * lay.line_height;
        if (top > clip_bottom) break;
        const size_t from = lay.lines[line];
        // Exclusive end for drawing, unlike line_end: it takes in the line's last character too.
        const size_t to = line + 1 < lay.lines.size() ? lay.lines[line + 1] : lay.count();
        std::string shown;
        float underline_from = -1;
        const auto end_underline = [&](float at) {
            if (underline_from < 0) return;
            const float y = std::floor(top + base + 1.5f);
            draw->AddRectFilled(ImVec2(origin.x + underline_from, y), ImVec2(origin.x + at, y + 1), col);
            underline_from = -1;
        };
        for (size_t j = from; j < to; ++j) {
            const uint8_t kind = lay.kind[j];
            // Markers neither start nor end a stroke, so turning bold on inside underlined text
            // leaves it unbroken.
            const bool underlined = (lay.style[j] & kStyleUnderline) && kind != kCharNewline && kind != kCharMarker;
            if (underlined && underline_from < 0) underline_from = lay.x[j];
            if (!underlined && kind != kCharMarker) end_underline(lay.x[j]);
            if (kind == kCharMarker || kind == kCharNewline) continue;
            size_t p = lay.bytes[j];
            const char32_t cp = utf8_next(text, p);
            if (drawn_text_logging()) shown.append(text.substr(lay.bytes[j], lay.bytes[j + 1] - lay.bytes[j]));
            const ImVec2 at(origin.x + lay.x[j], top);
            if (kind == kCharCell) {
                if (cells)
                    cells->draw(draw, cp,
                                ImVec2(at.x + (lay.size * kCellAdvance - cell) / 2, top + (lay.line_height - cell) / 2),
                                cell, col);
            } else if (cp != ' ' && cp != '\t') {
                // Narrowing loses nothing here: the layout makes every character above U+FFFF a
                // cell.
                fonts[lay.style[j] & 3]->RenderChar(draw, lay.size, at, col, static_cast<ImWchar>(cp));
            }
        }
        // Closes a stroke that runs to the line's end; a wrapped underline starts afresh on the
        // next line from the stored styles.
        end_underline(lay.line_width[line]);
        if (drawn_text_logging() && !shown.empty()) {
            const float right = origin.x + lay.line_width[line];
            record_drawn_text({std::move(shown), 0, ImVec2(origin.x, top), ImVec2(right, top + lay.line_height),
                               colour, true, false});
        }
    }
}

}  // namespace corvid
