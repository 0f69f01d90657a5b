// The atlas's added glyphs: finding a face that has the character, drawing
// it with FreeType, packing it into the texture's free rows, and the fonts'
// lookup tables that make the toolkit draw it.
#include "ui/kit/atlas_glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <SDL_opengl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "base/utf8.h"
#include "ui/kit/presented_frame.h"

namespace corvid {
namespace {

// [SECTION] characters

// The box's code point: a noncharacter, which no text means to show.
constexpr char32_t kBoxCode = 0xFFFF;
// The blank pixels kept around each glyph, so that filtering never reaches a neighbour.
constexpr int kPadding = 1;
// A glyph larger than this (pixels) is taken for a broken one.
constexpr int kMaxGlyphSide = 512;
// How many glyphs a font's 16-bit lookup table can point at.
constexpr int kMaxGlyphs = 0xFFFE;

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Characters that only format the text around them (Unicode's default
// ignorable code points of the 16-bit range): with no glyph they show nothing.
bool is_default_ignorable(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},
    };
    for (const auto &[from, to] : kRanges)
        if (c >= from && c <= to) return true;
    return false;
}

// [SECTION] faces and their glyphs

// The faces opened so far, for the life of the process (a later font set
// uses the same files); only the window's thread uses them.
struct Faces {
    FT_Library lib = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> open;  // nullptr: the file could not be opened
    ~Faces() {
        for (auto &[key, face] : open)
            if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
    FT_Face face(const std::string &file, int index) {
        const auto key = std::make_pair(file, index);
        if (auto it = open.find(key); it != open.end()) return it->second;
        FT_Face f = nullptr;
        if (!lib && FT_Init_FreeType(&lib) != 0) lib = nullptr;
        if (lib && FT_New_Face(lib, file.c_str(), index, &f) != 0) f = nullptr;
        open[key] = f;
        return f;
    }
};

Faces &faces() {
    static Faces f;
    return f;
}

// The configuration's font list of each style, made when first asked.
FallbackFonts &configured_fonts(FaceStyle style) {
    static std::map<FaceStyle, std::unique_ptr<FallbackFonts>> lists;
    auto &slot = lists[style];
    if (!slot) slot = std::make_unique<FallbackFonts>(style);
    return *slot;
}

// One glyph's coverage, its place relative to the pen and its advance.
struct Raster {
    int width = 0, rows = 0, left = 0, top = 0;
    float advance = 0;
    std::vector<uint8_t> coverage;
};

// Draws glyph `index` of `face` at `px` pixels: with `real_dim` the height
// from the face's ascender to its descender (as the toolkit's builder sizes
// the fonts it bakes), else the em.
std::optional<Raster> draw_glyph(FT_Face face, FT_UInt index, bool real_dim, float px) {
    FT_Size_RequestRec req{};
    req.type = real_dim ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
    req.height = std::lround(px * 64);
    if (req.height <= 0 || FT_Request_Size(face, &req) != 0) return std::nullopt;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return std::nullopt;
    const FT_Bitmap &bm = slot->bitmap;
    Raster r;
    r.width = int(bm.width);
    r.rows = int(bm.rows);
    if (r.width > kMaxGlyphSide || r.rows > kMaxGlyphSide) return std::nullopt;
    r.left = slot->bitmap_left;
    r.top = slot->bitmap_top;
    r.advance = std::ceil(float(slot->advance.x) / 64.f);
    r.coverage.resize(size_t(r.width) * r.rows);
    for (int y = 0; y < r.rows; ++y) {
        const uint8_t *row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        for (int x = 0; x < r.width; ++x) {
            uint8_t a = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                a = row[x];
            } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                a = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            } else {
                return std::nullopt;
            }
            r.coverage[size_t(y) * r.width + x] = a;
        }
    }
    return r;
}

// The em of `face` when the toolkit bakes it at `size` pixels (its ascender
// to descender height): the size the configured fonts are drawn at, so that
// their letters match the family's.
float em_of(FT_Face face, float size) {
    const float height = float(face->ascender - face->descender);
    return height > 0 ? size * float(face->units_per_EM) / height : size;
}

// [SECTION] the state

enum class Outcome { Added, Absent, NoRoom };

// One added glyph: which family and character, where its pixels sit in the
// texture (none when w or h is 0), its offsets from the pen, its advance and
// the frame that last used it.
struct Placed {
    int family = 0;
    char32_t cp = 0;
    int x = 0, y = 0, w = 0, h = 0;
    float x0 = 0, y0 = 0, advance = 0;
    uint64_t used = 0;
};

// A row of the packing: glyphs of about its height side by side.
struct Shelf {
    int y = 0, height = 0, x = 0;
};

struct Family {
    ImFont *font = nullptr;
    std::string name;  // the font's configuration name, which load_fonts makes unique
    FamilyFallback fallback;
    float em = 0;
    int base_glyphs = 0;     // the glyphs of the build and the box
    int fallback_glyph = 0;  // the box's index
    std::vector<size_t> placed_of;  // an added glyph's index past base_glyphs -> its Placed
    std::set<char32_t> absent;      // characters no installed font has
};

struct State {
    ImFontAtlas *atlas = nullptr;
    std::thread::id owner;
    std::vector<Family> families;
    int build_height = 0;
    int free_top = 0;  // the first row past the build's glyphs and the box
    int shelf_top = 0;
    std::vector<Shelf> shelves;
    std::vector<Placed> placed;
    uint64_t frame = 1;
    int dirty_from = INT_MAX, dirty_to = 0;
    bool resized = false;
    mutable std::mutex waiting_mutex;
    std::set<std::pair<int, char32_t>> waiting;

    int family_of(const ImFont *font) const;
    std::optional<std::pair<int, int>> allocate(int w, int h);
    void write_pixels(int x, int y, int w, int h, const uint8_t *coverage);
    void clear_rows(int from, int to);
    void put(int family, const Placed &p);
    Outcome add(int family, char32_t cp);
    void wait_for(int family, char32_t cp);
    bool grow(int rows);
    bool give_up_unused();
};

// The fonts' writer lock: the window's thread takes it to change the fonts
// (never waiting for it), other threads share it while they measure.
std::shared_mutex g_fonts_mutex;
std::unique_ptr<State> g_state;
AtlasTextureWriter g_writer;
int g_max_side = 0;
std::atomic<uint64_t> g_generation{0};

// The state, when the current context draws with its atlas (a test's atlas
// may be gone, and another made since).
State *live_state() {
    State *s = g_state.get();
    if (!s || !ImGui::GetCurrentContext() || ImGui::GetIO().Fonts != s->atlas) return nullptr;
    const ImVector<ImFont *> &fonts = s->atlas->Fonts;
    const Family &first = s->families.front();
    for (ImFont *f : fonts)
        if (f == first.font) return f->ConfigData && first.name == f->ConfigData->Name ? s : nullptr;
    return nullptr;
}

ImWchar lookup(const ImFont &f, char32_t cp) {
    return int(cp) < f.IndexLookup.Size ? f.IndexLookup.Data[cp] : ImWchar(-1);
}

int State::family_of(const ImFont *font) const {
    if (!font || font->ContainerAtlas != atlas || !font->ConfigData) return -1;
    for (size_t i = 0; i < families.size(); ++i)
        if (families[i].font == font && families[i].name == font->ConfigData->Name) return int(i);
    return -1;
}

std::optional<std::pair<int, int>> State::allocate(int w, int h) {
    const int cw = w + kPadding, ch = h + kPadding;
    const int width = atlas->TexWidth;
    if (cw + kPadding > width) return std::nullopt;
    Shelf *best = nullptr;
    for (Shelf &s : shelves)
        if (s.height >= ch && s.height <= ch + ch / 4 + 2 && s.x + cw <= width && (!best || s.height < best->height))
            best = &s;
    if (!best) {
        if (shelf_top + ch > atlas->TexHeight) return std::nullopt;
        shelves.push_back({shelf_top, ch, kPadding});
        shelf_top += ch;
        best = &shelves.back();
    }
    const std::pair<int, int> at(best->x, best->y);
    best->x += cw;
    return at;
}

void State::write_pixels(int x, int y, int w, int h, const uint8_t *coverage) {
    const int width = atlas->TexWidth;
    for (int r = 0; r < h; ++r) {
        const uint8_t *src = coverage + size_t(r) * w;
        const size_t at = size_t(y + r) * width + x;
        if (atlas->TexPixelsAlpha8) std::memcpy(atlas->TexPixelsAlpha8 + at, src, size_t(w));
        if (atlas->TexPixelsRGBA32)
            for (int c = 0; c < w; ++c) atlas->TexPixelsRGBA32[at + c] = IM_COL32(255, 255, 255, src[c]);
    }
    dirty_from = std::min(dirty_from, y);
    dirty_to = std::max(dirty_to, y + h);
}

void State::clear_rows(int from, int to) {
    const size_t width = size_t(atlas->TexWidth);
    if (atlas->TexPixelsAlpha8) std::memset(atlas->TexPixelsAlpha8 + from * width, 0, (to - from) * width);
    if (atlas->TexPixelsRGBA32)
        std::fill(atlas->TexPixelsRGBA32 + from * width, atlas->TexPixelsRGBA32 + to * width, IM_COL32(255, 255, 255, 0));
    dirty_from = std::min(dirty_from, from);
    dirty_to = std::max(dirty_to, to);
}

// Appends the glyph to its family's font and points the character at it.
void State::put(int family, const Placed &p) {
    Family &fam = families[size_t(family)];
    ImFont &f = *fam.font;
    ImFontGlyph g{};
    g.Colored = 0;
    g.Visible = p.w > 0 && p.h > 0;
    g.Codepoint = p.cp;
    g.AdvanceX = p.advance;
    g.X0 = p.x0;
    g.Y0 = p.y0;
    g.X1 = p.x0 + float(p.w);
    g.Y1 = p.y0 + float(p.h);
    const float iw = 1.f / float(atlas->TexWidth), ih = 1.f / float(atlas->TexHeight);
    g.U0 = float(p.x) * iw;
    g.V0 = float(p.y) * ih;
    g.U1 = float(p.x + p.w) * iw;
    g.V1 = float(p.y + p.h) * ih;
    f.Glyphs.push_back(g);
    // The vector may have moved.
    f.FallbackGlyph = &f.Glyphs[fam.fallback_glyph];
    f.IndexLookup[int(p.cp)] = ImWchar(f.Glyphs.Size - 1);
    f.IndexAdvanceX[int(p.cp)] = p.advance;
    const int page = int(p.cp) / 4096;
    f.Used4kPagesMap[page >> 3] |= ImU8(1 << (page & 7));
}

Outcome State::add(int family, char32_t cp) {
    Family &fam = families[size_t(family)];
    ImFont &f = *fam.font;
    if (f.Glyphs.Size >= kMaxGlyphs) return Outcome::NoRoom;
    // The family's own files at the size the build baked them, then the
    // configured fonts at the family's em.
    FT_Face face = nullptr;
    FT_UInt index = 0;
    bool own = false;
    if (!is_private_use(cp)) {
        for (const auto &file : fam.fallback.files) {
            FT_Face candidate = faces().face(file, 0);
            if (candidate && (index = FT_Get_Char_Index(candidate, cp)) != 0) {
                face = candidate;
                own = true;
                break;
            }
        }
        if (!face) {
            if (const auto found = configured_fonts(fam.fallback.style).face_for(cp)) {
                FT_Face candidate = faces().face(found->file, found->index);
                if (candidate && (index = FT_Get_Char_Index(candidate, cp)) != 0) face = candidate;
            }
        }
    }
    Placed p;
    p.family = family;
    p.cp = cp;
    p.used = frame;
    std::optional<Raster> r;
    if (face) r = draw_glyph(face, index, own, own ? f.FontSize : fam.em);
    if (!r) {
        if (!is_default_ignorable(cp)) {
            fam.absent.insert(cp);
            return Outcome::Absent;
        }
        // No room taken and nothing shown.
    } else if (r->width > 0 && r->rows > 0) {
        const auto at = allocate(r->width, r->rows);
        if (!at) return Outcome::NoRoom;
        p.x = at->first;
        p.y = at->second;
        p.w = r->width;
        p.h = r->rows;
        write_pixels(p.x, p.y, p.w, p.h, r->coverage.data());
    }
    if (r) {
        p.x0 = float(r->left);
        p.y0 = std::round(f.Ascent) - float(r->top);
        p.advance = r->advance;
    }
    fam.placed_of.push_back(placed.size());
    placed.push_back(p);
    put(family, p);
    g_generation.fetch_add(1);
    return Outcome::Added;
}

void State::wait_for(int family, char32_t cp) {
    std::lock_guard lock(waiting_mutex);
    waiting.emplace(family, cp);
}

// Makes the texture taller by at least `rows` (a quarter of the build's
// height at least), within the limit; the glyphs keep their pixels.
bool State::grow(int rows) {
    int limit = 2 * build_height;
    if (g_max_side > 0) limit = std::min(limit, g_max_side);
    const int old_h = atlas->TexHeight, width = atlas->TexWidth;
    if (old_h >= limit) return false;
    const int new_h = std::min(limit, old_h + std::max(rows, build_height / 4));
    const size_t old_px = size_t(width) * old_h, new_px = size_t(width) * new_h;
    if (atlas->TexPixelsAlpha8) {
        auto *a = static_cast<unsigned char *>(ImGui::MemAlloc(new_px));
        std::memcpy(a, atlas->TexPixelsAlpha8, old_px);
        std::memset(a + old_px, 0, new_px - old_px);
        ImGui::MemFree(atlas->TexPixelsAlpha8);
        atlas->TexPixelsAlpha8 = a;
    }
    if (atlas->TexPixelsRGBA32) {
        auto *c = static_cast<unsigned int *>(ImGui::MemAlloc(new_px * 4));
        std::memcpy(c, atlas->TexPixelsRGBA32, old_px * 4);
        std::fill(c + old_px, c + new_px, IM_COL32(255, 255, 255, 0));
        ImGui::MemFree(atlas->TexPixelsRGBA32);
        atlas->TexPixelsRGBA32 = c;
    }
    // Texture coordinates are fractions of the height: each shrinks by the same factor.
    const float k = float(old_h) / float(new_h);
    atlas->TexHeight = new_h;
    atlas->TexUvScale = ImVec2(1.f / float(width), 1.f / float(new_h));
    atlas->TexUvWhitePixel.y *= k;
    for (ImVec4 &line : atlas->TexUvLines) {
        line.y *= k;
        line.w *= k;
    }
    for (ImFont *font : atlas->Fonts)
        for (ImFontGlyph &g : font->Glyphs) {
            g.V0 *= k;
            g.V1 *= k;
        }
    resized = true;
    g_generation.fetch_add(1);
    return true;
}

// Lets the added glyphs that the last frame did not use go, and packs the
// rest anew from the top of the free rows. False when every one was used.
bool State::give_up_unused() {
    std::vector<Placed> kept;
    std::vector<std::vector<uint8_t>> pixels;
    const int width = atlas->TexWidth;
    for (const Placed &p : placed) {
        if (p.used < frame) continue;
        kept.push_back(p);
        std::vector<uint8_t> px(size_t(p.w) * p.h);
        for (int r = 0; r < p.h; ++r)
            for (int c = 0; c < p.w; ++c) {
                const size_t at = size_t(p.y + r) * width + p.x + c;
                px[size_t(r) * p.w + c] = atlas->TexPixelsAlpha8 ? atlas->TexPixelsAlpha8[at]
                                                                 : uint8_t(atlas->TexPixelsRGBA32[at] >> IM_COL32_A_SHIFT);
            }
        pixels.push_back(std::move(px));
    }
    if (kept.size() == placed.size()) return false;
    for (Family &fam : families) {
        ImFont &f = *fam.font;
        for (int i = fam.base_glyphs; i < f.Glyphs.Size; ++i) {
            const int cp = int(f.Glyphs[i].Codepoint);
            f.IndexLookup[cp] = ImWchar(-1);
            f.IndexAdvanceX[cp] = f.FallbackAdvanceX;
        }
        f.Glyphs.resize(fam.base_glyphs);
        fam.placed_of.clear();
    }
    clear_rows(free_top, atlas->TexHeight);
    shelves.clear();
    shelf_top = free_top;
    placed.clear();
    for (size_t i = 0; i < kept.size(); ++i) {
        Placed p = kept[i];
        if (p.w > 0 && p.h > 0) {
            const auto at = allocate(p.w, p.h);
            if (!at) continue;
            p.x = at->first;
            p.y = at->second;
            write_pixels(p.x, p.y, p.w, p.h, pixels[i].data());
        }
        families[size_t(p.family)].placed_of.push_back(placed.size());
        placed.push_back(p);
        put(p.family, p);
    }
    g_generation.fetch_add(1);
    return true;
}

// Adds `cp` to family `fi` when it lacks it; `writing` is the writer lock,
// taken here on first need. False when it waits.
bool need(State &s, int fi, ImFont &font, char32_t cp, bool owner, std::unique_lock<std::shared_mutex> &writing) {
    if (cp > 0xFFFF) return true;  // read as U+FFFD by the toolkit
    Family &fam = s.families[size_t(fi)];
    const ImWchar index = lookup(font, cp);
    if (index != ImWchar(-1)) {
        if (owner && int(index) >= fam.base_glyphs) {
            const size_t k = size_t(index) - size_t(fam.base_glyphs);
            if (k < fam.placed_of.size()) s.placed[fam.placed_of[k]].used = s.frame;
        }
        return true;
    }
    if (fam.absent.count(cp)) return true;
    if (owner) {
        if (!writing.owns_lock()) writing = std::unique_lock(g_fonts_mutex, std::try_to_lock);
        if (writing.owns_lock() && s.add(fi, cp) != Outcome::NoRoom) return true;
    }
    s.wait_for(fi, cp);
    return false;
}

}  // namespace

// [SECTION] the interface

void start_atlas_glyphs(ImFontAtlas &atlas, const std::vector<ImFont *> &fonts,
                        std::vector<FamilyFallback> fallbacks) {
    std::unique_lock lock(g_fonts_mutex);
    g_state.reset();
    g_generation.fetch_add(1);
    if (fonts.empty() || fonts.size() != fallbacks.size() || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return;
    auto s = std::make_unique<State>();
    s->atlas = &atlas;
    s->owner = std::this_thread::get_id();
    s->build_height = atlas.TexHeight;
    int used = 0;
    for (ImFont *f : atlas.Fonts)
        for (const ImFontGlyph &g : f->Glyphs) used = std::max(used, int(std::ceil(g.V1 * float(atlas.TexHeight))));
    for (const ImFontAtlasCustomRect &r : atlas.CustomRects)
        if (r.IsPacked()) used = std::max(used, int(r.Y) + int(r.Height));
    s->shelf_top = used + kPadding;
    for (size_t i = 0; i < fonts.size(); ++i) {
        Family fam;
        fam.font = fonts[i];
        fam.name = fonts[i]->ConfigData ? fonts[i]->ConfigData->Name : "";
        fam.fallback = std::move(fallbacks[i]);
        fam.em = fonts[i]->FontSize;
        for (const auto &file : fam.fallback.files)
            if (FT_Face face = faces().face(file, 0)) {
                fam.em = em_of(face, fonts[i]->FontSize);
                break;
            }
        s->families.push_back(std::move(fam));
    }
    // The box: an outline on the baseline, about as high as a capital and
    // half an em wide, the same pixels for every family.
    const ImFont &first = *fonts.front();
    const float em = s->families.front().em;
    const int bw = std::max(3, int(std::lround(em * 0.5f))), bh = std::max(4, int(std::lround(em * 0.7f)));
    const int side = std::max(1, int(std::lround(em * 0.1f)));
    std::vector<uint8_t> box(size_t(bw) * bh, 0);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            if (x == 0 || y == 0 || x == bw - 1 || y == bh - 1) box[size_t(y) * bw + x] = 255;
    Placed boxed;
    boxed.cp = kBoxCode;
    if (const auto at = s->allocate(bw, bh)) {
        boxed.x = at->first;
        boxed.y = at->second;
        boxed.w = bw;
        boxed.h = bh;
        s->write_pixels(boxed.x, boxed.y, bw, bh, box.data());
    }
    boxed.x0 = float(side);
    boxed.y0 = std::round(first.Ascent) - float(bh);
    boxed.advance = float(bw + 2 * side);
    for (size_t i = 0; i < s->families.size(); ++i) {
        Family &fam = s->families[i];
        ImFont &f = *fam.font;
        f.GrowIndex(0x10000);
        s->put(int(i), boxed);
        fam.fallback_glyph = f.Glyphs.Size - 1;
        f.FallbackChar = ImWchar(kBoxCode);
        f.FallbackGlyph = &f.Glyphs[fam.fallback_glyph];
        f.FallbackAdvanceX = boxed.advance;
        for (int c = 0; c < f.IndexLookup.Size; ++c)
            if (f.IndexLookup[c] == ImWchar(-1)) f.IndexAdvanceX[c] = f.FallbackAdvanceX;
        fam.base_glyphs = f.Glyphs.Size;
    }
    // Later glyphs start on a row of their own.
    s->free_top = s->shelf_top;
    s->shelves.clear();
    g_state = std::move(s);
}

bool need_glyphs(ImFont *font, std::string_view text) {
    State *s = g_state.get();
    if (!s || text.empty()) return true;
    const bool owner = std::this_thread::get_id() == s->owner;
    if (!font && owner && ImGui::GetCurrentContext()) font = ImGui::GetFont();
    const int fi = s->family_of(font);
    if (fi < 0) return true;
    std::unique_lock<std::shared_mutex> writing;
    bool all = true;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {  // ASCII: in every build
            ++i;
            continue;
        }
        if (!need(*s, fi, *font, utf8_next(text, i), owner, writing)) all = false;
    }
    return all;
}

bool need_glyph(ImFont *font, char32_t cp) {
    State *s = g_state.get();
    if (!s || cp < 0x80) return true;
    const bool owner = std::this_thread::get_id() == s->owner;
    if (!font && owner && ImGui::GetCurrentContext()) font = ImGui::GetFont();
    const int fi = s->family_of(font);
    if (fi < 0) return true;
    std::unique_lock<std::shared_mutex> writing;
    return need(*s, fi, *font, cp, owner, writing);
}

bool glyph_added(const ImFont *font, char32_t cp) {
    const State *s = g_state.get();
    const int fi = s ? s->family_of(font) : -1;
    if (fi < 0 || cp > 0xFFFF) return false;
    const ImWchar index = lookup(*font, cp);
    return index != ImWchar(-1) && int(index) >= s->families[size_t(fi)].base_glyphs;
}

bool settle_atlas_glyphs() {
    State *s = live_state();
    if (!s || std::this_thread::get_id() != s->owner) return false;
    std::set<std::pair<int, char32_t>> waiting;
    {
        std::lock_guard lock(s->waiting_mutex);
        waiting.swap(s->waiting);
    }
    bool added = false;
    if (!waiting.empty()) {
        std::unique_lock writing(g_fonts_mutex, std::try_to_lock);
        if (!writing.owns_lock()) {
            // Still being read: the next frame tries again.
            std::lock_guard lock(s->waiting_mutex);
            s->waiting.insert(waiting.begin(), waiting.end());
        } else {
            bool gave_up = false;
            for (const auto &[fi, cp] : waiting) {
                Family &fam = s->families[size_t(fi)];
                if (lookup(*fam.font, cp) != ImWchar(-1) || fam.absent.count(cp)) continue;
                Outcome o = s->add(fi, cp);
                if (o == Outcome::NoRoom && s->grow(fam.font->FontSize > 0 ? int(fam.font->FontSize * 4) : 64))
                    o = s->add(fi, cp);
                if (o == Outcome::NoRoom && !gave_up) {
                    gave_up = true;
                    if (s->give_up_unused()) o = s->add(fi, cp);
                }
                // A character that finds no room even so stays a box until it is drawn again.
                added = added || o == Outcome::Added;
            }
        }
    }
    ++s->frame;
    return added;
}

void set_atlas_texture_writer(AtlasTextureWriter writer, int max_texture_side) {
    g_writer = std::move(writer);
    g_max_side = max_texture_side;
}

void upload_atlas_glyphs() {
    State *s = live_state();
    if (!s || (!s->resized && s->dirty_from >= s->dirty_to)) return;
    if (g_writer && s->atlas->TexPixelsRGBA32) {
        if (s->resized)
            g_writer(*s->atlas, 0, s->atlas->TexHeight, true);
        else
            g_writer(*s->atlas, s->dirty_from, s->dirty_to - s->dirty_from, false);
        note_texture_written();
    }
    s->resized = false;
    s->dirty_from = INT_MAX;
    s->dirty_to = 0;
}

void write_atlas_texture_gl(const ImFontAtlas &atlas, int first_row, int rows, bool resized) {
    const auto texture = static_cast<GLuint>(reinterpret_cast<intptr_t>(atlas.TexID));
    if (!texture || !atlas.TexPixelsRGBA32 || rows <= 0) return;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (resized) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas.TexWidth, atlas.TexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     atlas.TexPixelsRGBA32);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, atlas.TexWidth, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        atlas.TexPixelsRGBA32 + size_t(first_row) * size_t(atlas.TexWidth));
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

std::shared_lock<std::shared_mutex> reading_fonts() { return std::shared_lock(g_fonts_mutex); }

uint64_t atlas_glyph_generation() { return g_generation.load(); }

AtlasFigures atlas_figures() {
    AtlasFigures out;
    const State *s = live_state();
    if (!s) return out;
    const ImFontAtlas &a = *s->atlas;
    out.width = a.TexWidth;
    out.height = a.TexHeight;
    out.build_height = s->build_height;
    out.rows_used = s->shelf_top;
    out.texture_bytes = size_t(a.TexWidth) * size_t(a.TexHeight) * 4;
    const size_t px = size_t(a.TexWidth) * size_t(a.TexHeight);
    out.pixel_bytes = (a.TexPixelsAlpha8 ? px : 0) + (a.TexPixelsRGBA32 ? px * 4 : 0);
    out.glyphs_added = s->placed.size();
    {
        std::lock_guard lock(s->waiting_mutex);
        out.glyphs_waiting = s->waiting.size();
    }
    return out;
}

}  // namespace corvid
