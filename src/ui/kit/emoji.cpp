// Emoji glyphs through FreeType, cached once per program, drawn as textures.
#include "ui/kit/emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <SDL_opengl.h>

#include <algorithm>
#include <cstdint>

#include "ui/kit/fonts.h"
#include "ui/kit/presented_frame.h"

namespace corvid {
namespace {

// A picture `w` × `h` of premultiplied RGBA fitted into a square of `side`
// pixels (averaging the source pixels each target pixel covers), centred,
// and made straight alpha.
GlyphBitmap fit_premultiplied(const std::vector<uint32_t> &px, int w, int h, int side) {
    GlyphBitmap out;
    out.side = side;
    // The buffer starts fully transparent, so an empty source gives a blank square and the margins
    // around a picture that is not square stay clear.
    out.rgba.assign(size_t(side) * side * 4, 0);
    if (w <= 0 || h <= 0) return out;
    // The cap at 1 means a small picture is centred but never enlarged. A 128 × 64 source and a
    // side of 64 give s = 0.5, a 64 × 32 target, ox = 0 and oy = 16.
    const double s = std::min(1.0, double(side) / std::max(w, h));
    // A very thin picture keeps at least one pixel: 200 × 1 into 64 has a scaled height of 0.32,
    // which would truncate to 0.
    const int dw = std::max(1, int(w * s)), dh = std::max(1, int(h * s));
    const int ox = (side - dw) / 2, oy = (side - dh) / 2;
    std::vector<uint64_t> sum(size_t(dw) * dh * 4, 0);
    std::vector<uint32_t> count(size_t(dw) * dh, 0);
    for (int y = 0; y < h; ++y) {
        // Truncating dh can leave the last source rows one past the end: with h = 101 and s = 0.5,
        // dh is 50 and y = 100 maps to 50, so it is held at 49.
        const int ty = std::min(dh - 1, int(y * s));
        for (int x = 0; x < w; ++x) {
            const int tx = std::min(dw - 1, int(x * s));
            const uint32_t p = px[size_t(y) * w + x];
            const size_t t = size_t(ty) * dw + tx;
            // Byte 0 is red and byte 3 alpha. The sums stay premultiplied, so transparent pixels
            // add no colour to the average.
            for (int c = 0; c < 4; ++c) sum[t * 4 + c] += (p >> (8 * c)) & 0xFF;
            ++count[t];
        }
    }
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const size_t t = size_t(y) * dw + x;
            // Guards the divisions below; a target pixel without a source stays transparent.
            if (!count[t]) continue;
            const double a = double(sum[t * 4 + 3]) / count[t];
            uint8_t *o = &out.rgba[(size_t(y + oy) * side + (x + ox)) * 4];
            for (int c = 0; c < 3; ++c) {
                // Dividing by the average alpha undoes the premultiplication: colour 64 at alpha
                // 128 gives 127.5, stored as 128. Zero alpha gives black instead of a division by
                // zero.
                const double v = a > 0 ? double(sum[t * 4 + c]) / count[t] * 255.0 / a : 0;
                o[c] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
            }
            o[3] = uint8_t(std::clamp(a + 0.5, 0.0, 255.0));
        }
    return out;
}

}  // namespace

// Owns the FreeType handles. A null face means that font is not used, and render tests for exactly
// that.
struct EmojiRasterizer::Faces {
    FT_Library lib = nullptr;
    FT_Face colour = nullptr, outline = nullptr;
    // Faces go before the library, because FT_Done_FreeType also destroys the faces that belong to
    // it and would leave these handles dangling.
    ~Faces() {
        if (colour) FT_Done_Face(colour);
        if (outline) FT_Done_Face(outline);
        if (lib) FT_Done_FreeType(lib);
    }
};

EmojiRasterizer::EmojiRasterizer(const std::filesystem::path &colour_font, const std::filesystem::path &outline_font)
    : faces_(std::make_unique<Faces>()) {
    if (FT_Init_FreeType(&faces_->lib) != 0) {
        // With a null library the destructor releases nothing, and both faces stay null, so render
        // finds no glyph.
        faces_->lib = nullptr;
        return;
    }
    if (!colour_font.empty() && FT_New_Face(faces_->lib, colour_font.c_str(), 0, &faces_->colour) == 0) {
        // A colour bitmap font has fixed strikes only: the first one is used.
        if (!FT_HAS_COLOR(faces_->colour) || faces_->colour->num_fixed_sizes < 1 ||
            FT_Select_Size(faces_->colour, 0) != 0) {
            // An unsuitable font is closed here and its handle cleared, so that render goes to the
            // outline font and the destructor does not close it twice.
            FT_Done_Face(faces_->colour);
            faces_->colour = nullptr;
        }
    } else {
        faces_->colour = nullptr;
    }
    if (outline_font.empty() || FT_New_Face(faces_->lib, outline_font.c_str(), 0, &faces_->outline) != 0)
        faces_->outline = nullptr;
}

// Defined here because the unique_ptr needs the complete Faces type to delete it.
EmojiRasterizer::~EmojiRasterizer() = default;

bool EmojiRasterizer::has_colour_font() const { return faces_->colour != nullptr; }

// Tries the colour font, then the outline font if the first lacks the glyph or gives no BGRA
// bitmap. Although const, each load overwrites the glyph slot of the shared face, so pixels are
// copied out at once and calls on one object must not overlap between threads.
std::optional<GlyphBitmap> EmojiRasterizer::render(char32_t cp, int side) const {
    if (side <= 0 || side > 512) return std::nullopt;
    if (FT_Face f = faces_->colour) {
        const FT_UInt index = FT_Get_Char_Index(f, cp);
        // Index 0 is the font's missing-glyph picture, which must not pass for a real glyph.
        if (index != 0 && FT_Load_Glyph(f, index, FT_LOAD_COLOR) == 0 &&
            f->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
            const FT_Bitmap &bm = f->glyph->bitmap;
            const int w = int(bm.width), h = int(bm.rows);
            std::vector<uint32_t> px(size_t(w) * h);
            for (int y = 0; y < h; ++y) {
                // Rows lie pitch bytes apart, which can be more than w * 4.
                const uint8_t *row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
                for (int x = 0; x < w; ++x) {
                    const uint8_t *p = row + x * 4;  // B, G, R, A
                    // Reordered so that red is the lowest byte, as fit_premultiplied reads it: B
                    // 10, G 20, R 30, A 255 becomes 0xFF0A141E.
                    px[size_t(y) * w + x] =
                        uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
                }
            }
            GlyphBitmap out = fit_premultiplied(px, w, h, side);
            out.colour = true;
            return out;
        }
    }
    if (FT_Face f = faces_->outline) {
        const FT_UInt index = FT_Get_Char_Index(f, cp);
        // The nominal size is a little under the cell: side 64 asks for 54 pixels. A bitmap that
        // still comes out larger is shrunk by fit_premultiplied.
        if (index == 0 || FT_Set_Pixel_Sizes(f, 0, FT_UInt(side * 0.85)) != 0 ||
            FT_Load_Glyph(f, index, FT_LOAD_RENDER) != 0 || f->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            return std::nullopt;
        const FT_Bitmap &bm = f->glyph->bitmap;
        const int w = int(bm.width), h = int(bm.rows);
        std::vector<uint32_t> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t a = bm.buffer[std::ptrdiff_t(y) * bm.pitch + x];
                // Coverage 128 becomes 128 in all four channels, which fit_premultiplied turns
                // into white at alpha 128, ready to be multiplied by the tint.
                px[size_t(y) * w + x] = a | a << 8 | a << 16 | a << 24;  // white, premultiplied
            }
        return fit_premultiplied(px, w, h, side);
    }
    return std::nullopt;
}

std::filesystem::path emoji_colour_font(const std::filesystem::path &fonts_dir) {
    for (const auto &slot : font_slots())
        if (slot.name == "emoji" && !slot.candidates.empty()) return fonts_dir / slot.candidates.front();
    return {};
}

// The last candidate counts as the outline font only when there are at least two; a lone candidate
// is the colour font.
std::filesystem::path emoji_outline_font(const std::filesystem::path &fonts_dir) {
    for (const auto &slot : font_slots())
        if (slot.name == "emoji" && slot.candidates.size() > 1) return fonts_dir / slot.candidates.back();
    return {};
}

EmojiGlyphs::EmojiGlyphs(const std::filesystem::path &fonts_dir, TextureUpload upload, int side)
    : raster_(emoji_colour_font(fonts_dir), emoji_outline_font(fonts_dir)), upload_(std::move(upload)), side_(side) {}

EmojiGlyphs::Entry &EmojiGlyphs::entry(char32_t cp) {
    auto it = cache_.find(cp);
    if (it != cache_.end()) return it->second;
    // The entry is stored even when render finds nothing, so a missing glyph is not looked up
    // again. Map nodes do not move, so references to entries survive later insertions.
    Entry &e = cache_[cp];
    e.bitmap = raster_.render(cp, side_);
    return e;
}

const GlyphBitmap *EmojiGlyphs::bitmap(char32_t cp) {
    Entry &e = entry(cp);
    return e.bitmap ? &*e.bitmap : nullptr;
}

bool EmojiGlyphs::draws_in_colour(char32_t cp) {
    const GlyphBitmap *b = bitmap(cp);
    return b && b->colour;
}

void EmojiGlyphs::draw(ImDrawList *draw, char32_t cp, ImVec2 at, float size, ImU32 tint) {
    Entry &e = entry(cp);
    const ImVec2 end(at.x + size, at.y + size);
    if (!e.bitmap) {
        // No font has it: an empty box keeps its place visible.
        draw->AddRect(ImVec2(at.x + size * 0.15f, at.y + size * 0.1f), ImVec2(end.x - size * 0.15f, end.y - size * 0.1f),
                      tint);
        return;
    }
    // The texture is made at the first draw, not with the bitmap, so the upload's GL context must
    // be current here. A null result is tried again at the next draw.
    if (!e.texture && upload_) e.texture = upload_(e.bitmap->rgba.data(), e.bitmap->side, e.bitmap->side);
    if (!e.texture) return;
    // A colour picture keeps its colours and takes only the tint's alpha.
    const ImU32 col = e.bitmap->colour ? (tint | IM_COL32(255, 255, 255, 0)) : tint;
    draw->AddImage(e.texture, at, end, ImVec2(0, 0), ImVec2(1, 1), col);
}

ImTextureID upload_rgba_texture(const uint8_t *rgba, int width, int height) {
    GLuint tex = 0;
    GLint previous = 0;
    // The caller's texture binding is saved here and put back after the upload.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // OpenGL's default minifying filter expects mipmaps; with only level 0 uploaded the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    note_texture_written();
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
}

}  // namespace corvid
