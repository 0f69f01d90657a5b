// Glyphs added to the font atlas as the window's texts need them.
//
// The atlas is built with the characters every view uses (Latin, Greek,
// Cyrillic, punctuation, arrows, shapes and the icons: fonts.h). Any other
// character gets its glyph the first time a text that holds it is measured
// or drawn: from the family's own font files when one has it, else from the
// first installed font the system's font configuration lists for the
// family's style (font_fallback.h: Noto CJK for Chinese and Japanese, the
// Noto families for the other scripts), drawn by FreeType into free rows of
// the atlas's texture and added to the family's font. A whole script is
// never loaded up front: the atlas holds what was shown.
//
// A character no installed font has is drawn as one box, the fonts'
// fallback glyph (also for characters of the private-use area, which mean
// nothing outside the program that made them); a format character no font
// has (a variation selector, a joiner) takes no room at all. Characters
// above U+FFFF are outside this toolkit build's 16-bit characters: it reads
// them as U+FFFD (the compose body and the emoji picker draw them with the
// emoji glyph cache, emoji.h).
//
// Glyphs are added on the window's thread, within the frame that needs
// them, before the text is measured, so the text is laid out and drawn
// right from its first frame; the changed rows of the texture are written
// to the renderer's texture before a frame's draw data is drawn
// (upload_atlas_glyphs). When the texture's free rows run out, the
// characters wait: between frames (settle_atlas_glyphs) the texture grows,
// at most to twice the height of the build (and never past the renderer's
// largest texture); at that size the glyphs no text used in the last frame
// give their place up.
//
// Other threads that measure text with the fonts (the HTML view's layout)
// hold reading_fonts() while they do. Meanwhile the window's thread changes
// no font: what its texts lack waits for the first frame after the readers
// are done, as does what the readers themselves lack.
//
//   need_glyphs(font, subject);       // before measuring or drawing it
//   ... ImGui::Render();
//   upload_atlas_glyphs();            // before the draw data is drawn
//   ... after the frame:
//   if (settle_atlas_glyphs()) draw_another_frame();
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/font_fallback.h"

namespace corvid {

// Where a family finds glyphs beyond its build: its own font files in its
// order, then the installed fonts the configuration lists for `style`.
struct FamilyFallback {
    std::vector<std::string> files;
    FaceStyle style = FaceStyle::Regular;
};

// Takes `atlas` as load_fonts just built it: `fonts[i]` is a family whose
// fallbacks are `fallbacks[i]`. Gives every font the box as its fallback
// glyph; the atlas's earlier glyphs, added or waiting, are forgotten.
void start_atlas_glyphs(ImFontAtlas &atlas, const std::vector<ImFont *> &fonts,
                        std::vector<FamilyFallback> fallbacks);

// Makes sure each character of `text` (UTF-8) that an installed font can
// draw has its glyph in `font` (nullptr: the current font). True when every
// character can be drawn now; false when one waits (see above). Fonts of
// another atlas than the one started last are left as they are (true).
bool need_glyphs(ImFont *font, std::string_view text);
bool need_glyph(ImFont *font, char32_t cp);

// Whether `font` draws `cp` with a glyph added after the build.
bool glyph_added(const ImFont *font, char32_t cp);

// Between frames, on the window's thread: adds what waits, growing the
// texture or giving up unused glyphs first when needed. True when glyphs
// were added (the next frame shows them).
bool settle_atlas_glyphs();

// Writes the rows of the atlas's pixels that changed into the renderer's
// texture: `resized` when the texture has a new height (write it whole).
using AtlasTextureWriter = std::function<void(const ImFontAtlas &atlas, int first_row, int rows, bool resized)>;
// Installs the writer (nullptr: none; headless frames) and the renderer's
// largest texture side (0: no limit of its own).
void set_atlas_texture_writer(AtlasTextureWriter writer, int max_texture_side = 0);
// Calls the writer with what changed since the last call.
void upload_atlas_glyphs();
// The writer for the OpenGL texture the toolkit's renderer made from the
// atlas (its TexID), from the atlas's RGBA pixels; the GL context current.
void write_atlas_texture_gl(const ImFontAtlas &atlas, int first_row, int rows, bool resized);

// Held by a thread other than the window's while it measures with the fonts.
std::shared_lock<std::shared_mutex> reading_fonts();

// Counts that change whenever glyphs are added or given up: a layout made
// before a change may lack glyphs it has now.
uint64_t atlas_glyph_generation();

// The atlas's size and what the added glyphs take.
struct AtlasFigures {
    int width = 0, height = 0;     // the texture, pixels
    int build_height = 0;          // its height as built
    int rows_used = 0;             // the rows holding glyphs (the build's and the added)
    size_t texture_bytes = 0;      // width × height × 4 (RGBA, as the renderer holds it)
    size_t pixel_bytes = 0;        // the atlas's own copies of the pixels (alpha and RGBA)
    size_t glyphs_added = 0;       // glyphs added to the fonts since the build
    size_t glyphs_waiting = 0;
};
AtlasFigures atlas_figures();

}  // namespace corvid
