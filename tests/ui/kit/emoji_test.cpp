// The emoji glyph cache over the installed fonts: every picker cell has a
// glyph of its own, colour where the colour font has it, an outline
// fallback, and one bitmap per code point however often it is drawn.
#include "ui/kit/emoji.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/kit/fonts.h"

namespace corvid {
namespace {

int inked(const GlyphBitmap &b) {
    int n = 0;
    for (size_t i = 3; i < b.rgba.size(); i += 4) n += b.rgba[i] > 40;
    return n;
}

TEST(EmojiGlyphs, EveryPickerCellDrawsItsOwnGlyph) {
    EmojiGlyphs glyphs(system_fonts_dir(), nullptr, 48);
    const GlyphBitmap *replacement = glyphs.bitmap(0xFFFD);
    // Each bitmap's bytes as a string (a set of byte vectors draws a false
    // bounds warning from GCC 12 in optimized builds).
    std::set<std::string> seen;
    for (char32_t cp : kEmojiTable) {
        const GlyphBitmap *b = glyphs.bitmap(cp);
        ASSERT_NE(b, nullptr) << std::hex << uint32_t(cp);
        EXPECT_EQ(b->side, 48);
        EXPECT_GT(inked(*b), 48 * 48 / 10) << std::hex << uint32_t(cp);
        if (replacement) {
            EXPECT_NE(b->rgba, replacement->rgba) << std::hex << uint32_t(cp);
        }
        EXPECT_TRUE(seen.emplace(b->rgba.begin(), b->rgba.end()).second) << "two cells look alike: " << std::hex << uint32_t(cp);
    }
    EXPECT_EQ(glyphs.bitmap(0x1F389), glyphs.bitmap(0x1F389)) << "made once";
}

TEST(EmojiGlyphs, ColourFontFirstOutlineAfter) {
    const auto dir = system_fonts_dir();
    EmojiRasterizer both(emoji_colour_font(dir), emoji_outline_font(dir));
    ASSERT_TRUE(both.has_colour_font());
    const auto party = both.render(0x1F389, 32);
    ASSERT_TRUE(party);
    EXPECT_TRUE(party->colour);
    bool tinted = false;  // some pixel is not grey
    for (size_t i = 0; i + 3 < party->rgba.size(); i += 4)
        if (party->rgba[i + 3] > 200 && (party->rgba[i] != party->rgba[i + 1] || party->rgba[i + 1] != party->rgba[i + 2]))
            tinted = true;
    EXPECT_TRUE(tinted);
    // Without the colour font: white coverage, to be tinted in the text colour.
    EmojiRasterizer outline({}, emoji_outline_font(dir));
    const auto plain = outline.render(0x1F389, 32);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->colour);
    EXPECT_GT(inked(*plain), 20);
    EmojiRasterizer none({}, {});
    EXPECT_FALSE(none.render(0x1F389, 32));
    EXPECT_FALSE(both.render(0x1F389, 0));
}

}  // namespace
}  // namespace corvid
