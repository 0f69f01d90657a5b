// The window's font set: which font files fill which slot, the family lists
// built from the slots that were found, the icon code points with the glyphs
// that stand for them, and loading it all into Dear ImGui's atlas.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

namespace corvid {

// One font-data slot and its candidate files (relative to the fonts folder), first readable wins.
struct FontSlot {
    std::string name;
    std::vector<std::string> candidates;
};
// The eight slots in the order they are tried.
const std::vector<FontSlot> &font_slots();
// The toolkit's built-in font, as it appears in the family lists.
inline constexpr const char *kBuiltinFont = "builtin";

// The ordered font-data names behind each family; a glyph missing in one is
// taken from the next.
struct FontFamilies {
    std::vector<std::string> proportional, monospace, bold, icons, italic, bolditalic;
    bool operator==(const FontFamilies &) const = default;
};
// The families that the slots in `added` give.
FontFamilies font_families(const std::set<std::string> &added);

enum class FontFamily { Proportional, Monospace, Bold, Icons, Italic, BoldItalic };
// The built font of a family (the default font before load_fonts ran).
ImFont *font_family(FontFamily family);

// An icon code point and the glyph that draws it.
struct IconGlyph {
    ImWchar code;
    ImWchar glyph;
};
// Every icon code point the window uses.
const std::vector<IconGlyph> &icon_glyphs();
inline constexpr char32_t kIconChevronDown = 0xE70D, kIconMinimize = 0xE921, kIconMaximize = 0xE922,
                          kIconRestore = 0xE923, kIconClose = 0xE8BB;

// Reads the slots from `fonts_dir`, fills the atlas with the six families baked
// at `size` pixels (FreeType builder) and builds it. Returns the slots found.
std::set<std::string> load_fonts(ImFontAtlas &atlas, const std::filesystem::path &fonts_dir, float size);
// The system's fonts folder.
std::filesystem::path system_fonts_dir();

}  // namespace corvid
