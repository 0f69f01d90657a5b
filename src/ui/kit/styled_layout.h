// Laying out and drawing the compose body's styled text: U+E000, U+E001 and
// U+E002 switch bold, italic and underline for what follows them and are
// themselves invisible and zero-wide, yet each keeps a character index of its
// own, so that every caret position is a character index (a Unicode scalar
// value) of the stored string, markers included.
//
// Runs are drawn in the Proportional, Bold, Italic and BoldItalic families
// (italic only from the font, never slanted by us); an underline is a stroke
// 1.0 wide in the text colour. Characters the 16-bit atlas cannot hold (every
// one above U+FFFF, and any other without a glyph) are drawn by an emoji
// glyph source as square cells.
//
//   StyledLayout lay = layout_styled_text(body, 600, 14.5f);
//   draw_styled_text(ImGui::GetWindowDrawList(), lay, body, origin, clip, colour, &emoji);
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/kit/theme.h"

namespace corvid {

// Draws the characters the atlas has no glyph for.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // Paints `cp` into the square with top-left `at` and side `size`;
    // outline-only glyphs take `tint`.
    virtual void draw(ImDrawList *draw, char32_t cp, ImVec2 at, float size, ImU32 tint) = 0;
};

// Style bits of one character, as the markers before it leave them.
enum StyleBits : uint8_t { kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4 };

// The laid-out text. Character i (0 <= i < count) starts at byte `bytes[i]`;
// the caret before it stands at `x[i]` on line `line_of(i)`. Index `count`
// (the end of the text) has entries too.
struct StyledLayout {
    std::vector<uint32_t> bytes;   // count + 1 entries: the last is the text's size
    std::vector<float> x;          // count + 1 entries
    std::vector<uint8_t> style;    // count entries: StyleBits in force at the character
    std::vector<uint8_t> kind;     // count entries: see CharKind
    std::vector<uint32_t> lines;   // first character index of each line (at least one line)
    std::vector<float> line_width; // the right edge of each line's last character
    float size = 0;                // font size, points
    float line_height = 0;
    float wrap_width = 0;
    float width = 0;               // the widest line

    size_t count() const { return style.size(); }
    size_t line_of(size_t index) const;
    // The caret's top-left corner for `index` (clamped), relative to the text's origin.
    ImVec2 caret_pos(size_t index) const;
    // The caret position nearest to `p` (relative to the text's origin).
    size_t index_at(ImVec2 p) const;
    // Where the line `line` ends for the caret: its last position before the next line.
    size_t line_end(size_t line) const;
    float height() const { return float(lines.size()) * line_height; }
};

// What a character is to the layout.
enum CharKind : uint8_t { kCharText = 0, kCharMarker = 1, kCharNewline = 2, kCharCell = 3 };

// Lays `text` (UTF-8 styled text) out at `size` points, wrapping words at
// `wrap_width` (0 or less: no wrapping). Uses the fonts of font_family().
StyledLayout layout_styled_text(std::string_view text, float wrap_width, float size);

// Draws the lines of `layout` that meet the vertical range [clip_top,
// clip_bottom] (screen coordinates) with the text's top-left corner at
// `origin`; cells go to `cells` (nullptr: not drawn). Records each drawn
// line (markers left out) in the drawn-text log.
void draw_styled_text(ImDrawList *draw, const StyledLayout &layout, std::string_view text, ImVec2 origin,
                      float clip_top, float clip_bottom, Rgba colour, GlyphSource *cells);

// Byte offset of character `index` of `text`; the text's size past its end.
size_t char_to_byte(std::string_view text, size_t index);
// Number of characters in `text` (Unicode scalar values).
size_t char_count(std::string_view text);
// Whether `cp` is one of the three style markers.
inline bool is_style_marker(char32_t cp) { return cp >= 0xE000 && cp <= 0xE002; }

}  // namespace corvid
