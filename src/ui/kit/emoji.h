// The emoji picker's table and the one glyph cache that draws every
// character the 16-bit font atlas cannot: all code points above U+FFFF (in
// the picker and in the body field, one character index each) and the
// picker's own cells.
//
// Glyphs come from the colour emoji font of the "emoji" font slot (a single
// bitmap strike, chosen with FT_Select_Size and loaded with FT_LOAD_COLOR:
// premultiplied BGRA made straight RGBA and scaled down), else from an
// outline font (coverage, tinted in the text colour when drawn). Each glyph
// is made once; its texture lives in the GL context that all windows share.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <imgui.h>

#include "ui/kit/styled_layout.h"

namespace corvid {

// The picker's 40 entries, five rows of eight.
inline constexpr std::array<char32_t, 40> kEmojiTable = {
    0x1F600, 0x1F603, 0x1F604, 0x1F601, 0x1F60A, 0x1F642, 0x1F609, 0x1F60D,  //
    0x1F618, 0x1F60E, 0x1F914, 0x1F610, 0x1F622, 0x1F62D, 0x1F621, 0x1F62E,  //
    0x1F44D, 0x1F44E, 0x1F44C, 0x1F44F, 0x1F64F, 0x1F4AA, 0x1F91D, 0x1F44B,  //
    0x2764,  0x1F494, 0x2B50,  0x1F525, 0x1F389, 0x1F381, 0x2705,  0x274C,   //
    0x26A0,  0x1F4CE, 0x1F4C5, 0x1F4DE, 0x2709,  0x1F4A1, 0x1F680, 0x2615,
};

// One glyph as straight-alpha RGBA, `side` × `side` pixels.
struct GlyphBitmap {
    int side = 0;
    std::vector<uint8_t> rgba;
    bool colour = false;  // a colour picture (drawn as it is) or coverage (tinted)
};

// Makes glyph bitmaps from the font files; not tied to any window.
class EmojiRasterizer {
public:
    // `colour_font` and `outline_font` may be empty or unreadable: that font is then not used.
    EmojiRasterizer(const std::filesystem::path &colour_font, const std::filesystem::path &outline_font);
    ~EmojiRasterizer();
    EmojiRasterizer(const EmojiRasterizer &) = delete;
    EmojiRasterizer &operator=(const EmojiRasterizer &) = delete;
    // The glyph of `cp` at `side` pixels; none when neither font has it.
    std::optional<GlyphBitmap> render(char32_t cp, int side) const;
    bool has_colour_font() const;

private:
    struct Faces;
    std::unique_ptr<Faces> faces_;
};

// The colour and outline emoji fonts under `fonts_dir`, as the "emoji" slot names them.
std::filesystem::path emoji_colour_font(const std::filesystem::path &fonts_dir);
std::filesystem::path emoji_outline_font(const std::filesystem::path &fonts_dir);

// Turns RGBA pixels (straight alpha, rows top first) into a texture of the
// GL context all windows share; empty in headless frames.
using TextureUpload = std::function<ImTextureID(const uint8_t *rgba, int width, int height)>;
// Uploads as an OpenGL texture with linear filtering (the caller's GL
// context must be current).
ImTextureID upload_rgba_texture(const uint8_t *rgba, int width, int height);

// The cache the windows draw with. Without `upload` (headless frames)
// nothing is painted but the bitmaps are still made.
class EmojiGlyphs : public GlyphSource {
public:
    EmojiGlyphs(const std::filesystem::path &fonts_dir, TextureUpload upload, int side = 64);
    // The cached bitmap of `cp`, made on first use; nullptr when no font has it.
    const GlyphBitmap *bitmap(char32_t cp);
    void draw(ImDrawList *draw, char32_t cp, ImVec2 at, float size, ImU32 tint) override;

private:
    struct Entry {
        std::optional<GlyphBitmap> bitmap;
        ImTextureID texture = nullptr;
    };
    Entry &entry(char32_t cp);
    EmojiRasterizer raster_;
    TextureUpload upload_;
    int side_;
    std::map<char32_t, Entry> cache_;
};

}  // namespace corvid
