// Font slots, family lists, icon glyphs and the atlas build.
#include "ui/fonts.h"

#include <imgui_freetype.h>

#include <array>
#include <fstream>
#include <map>

namespace corvid {
namespace {

// Finds a readable file for each font slot, chains the found slots into six family lists and
// merges each list into one ImGui font. load_fonts runs the whole path and leaves its results in
// g_families, from which font_family serves the views. Icons are drawn by private-use codes that
// are mapped to ordinary symbol glyphs once the atlas is built. The pointers belong to the atlas,
// so they hold only until it is cleared or destroyed.
std::array<ImFont *, 6> g_families{};

// Latin, Cyrillic, general punctuation, arrows, shapes and the symbols the
// views draw; the private-use icon code points are remapped after the build.
const ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F, 0x20A0, 0x20CF,
                               0x2100, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x2500, 0x27BF, 0x29C0, 0x29FF,
                               0};

// Opening is not enough: a first byte must be there too, so an empty file is passed over like a
// missing one and the next candidate gets its turn. The font format is not checked.
bool readable(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    return f.good() && f.peek() != std::ifstream::traits_type::eof();
}

}  // namespace

// Candidates stand in order of preference. The slot names are plain string keys that font_families
// and load_fonts compare, so a rename has to be made there as well.
const std::vector<FontSlot> &font_slots() {
    static const std::vector<FontSlot> slots = {
        {"segoe", {"dejavu/DejaVuSans.ttf"}},
        {"segoe-bold", {"dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSansCondensed-Bold.ttf"}},
        {"icons", {"ancient-scripts/Symbola_hint.ttf", "dejavu/DejaVuSans.ttf"}},
        {"symbol", {"ancient-scripts/Symbola_hint.ttf"}},
        {"mono", {"dejavu/DejaVuSansMono.ttf"}},
        {"segoe-italic", {"dejavu/DejaVuSans-Oblique.ttf"}},
        {"segoe-bolditalic", {"dejavu/DejaVuSans-BoldOblique.ttf"}},
        // Colour emoji lie above U+FFFF, past the 16-bit characters of this toolkit build.
        {"emoji", {}},
    };
    return slots;
}

// Order decides the look: the first name becomes the base font and later ones only fill in
// characters still lacking. The built-in font is in every list, so none is empty even when no file
// was found. With "segoe" and "mono" added, proportional is segoe, built-in and monospace is mono,
// built-in.
FontFamilies font_families(const std::set<std::string> &added) {
    const auto has = [&](const char *n) { return added.count(n) > 0; };
    FontFamilies f;
    if (has("segoe")) f.proportional.push_back("segoe");
    if (has("symbol")) f.proportional.push_back("symbol");
    f.proportional.push_back(kBuiltinFont);
    if (has("emoji")) f.proportional.push_back("emoji");
    if (has("icons")) f.proportional.push_back("icons");
    if (has("mono")) f.monospace.push_back("mono");
    f.monospace.push_back(kBuiltinFont);
    for (const char *n : {"segoe-bold", "segoe", "symbol", "icons"})
        if (has(n)) f.bold.push_back(n);
    // This repeats names already in the list, which is harmless because a merged source does not
    // replace glyphs that are already there.
    f.bold.insert(f.bold.end(), f.proportional.begin(), f.proportional.end());
    if (has("icons")) f.icons.push_back("icons");
    f.icons.insert(f.icons.end(), f.proportional.begin(), f.proportional.end());
    if (has("segoe-italic")) f.italic.push_back("segoe-italic");
    f.italic.insert(f.italic.end(), f.proportional.begin(), f.proportional.end());
    if (has("segoe-bolditalic")) f.bolditalic.push_back("segoe-bolditalic");
    f.bolditalic.insert(f.bolditalic.end(), f.proportional.begin(), f.proportional.end());
    return f;
}

// Each row serves load_fonts twice: its glyph is requested from the "icons" slot, then its code is
// mapped to that glyph.
const std::vector<IconGlyph> &icon_glyphs() {
    // The private-use code points the views name, each drawn by a glyph the
    // Debian fonts hold. U+E000..E002 are the editor's style markers, never icons.
    static const std::vector<IconGlyph> table = {
        {static_cast<ImWchar>(kIconChevronDown), 0x25BE},  // ▾
        {static_cast<ImWchar>(kIconMinimize), 0x2500},     // ─
        {static_cast<ImWchar>(kIconMaximize), 0x25A1},     // □
        {static_cast<ImWchar>(kIconRestore), 0x29C9},      // ⧉
        {static_cast<ImWchar>(kIconClose), 0x2715},        // ✕
        {0xE700, 0x2630},  // ☰ menu
        {0xE721, 0x2315},  // ⌕ search
        {0xE711, 0x2716},  // ✖ clear
        {0xE77B, 0x263A},  // ☺ contact
        {0xE749, 0x2399},  // ⎙ print
        {0xE74E, 0x2913},  // ⤓ backup
        {0xE8B5, 0x21C5},  // ⇅ import and export
        {0xE713, 0x2699},  // ⚙ settings
        {0xE715, 0x2709},  // ✉ accounts, mail
        {0xE710, 0x271A},  // ✚ add
        {0xE716, 0x2687},  // ⚇ contacts
        {0xE9D9, 0x2211},  // ∑ statistics
        {0xE943, 0x2726},  // ✦ assistant
        {0xE793, 0x25D0},  // ◐ view
        {0xE946, 0x24D8},  // ⓘ help, language
        {0xE7E8, 0x23FB},  // ⏻ exit
        {0xE765, 0x2328},  // ⌨ keyboard
        {0xE724, 0x27A4},  // ➤ sending
        {0xE7A7, 0x21B6},  // ↶ undo
        {0xE72C, 0x27F3},  // ⟳ check mail
        {0xE8FB, 0x2713},  // ✓ mark read
        {0xF384, 0x26A1},  // ⚡ online and offline
        {0xE8ED, 0x21E7},  // ⇧ outbox
        {0xE8A3, 0x2295},  // ⊕ text size
    };
    return table;
}

// Before load_fonts has run the entry is null and ImGui's current font stands in. The index is not
// checked, so every FontFamily value must stay below 6.
ImFont *font_family(FontFamily family) {
    ImFont *f = g_families[static_cast<size_t>(family)];
    return f ? f : ImGui::GetFont();
}

std::filesystem::path system_fonts_dir() { return "/usr/share/fonts/truetype"; }

// Must run outside a frame, as ImGui locks the atlas between NewFrame and the frame's end. Returns
// the slots for which a file was found.
std::set<std::string> load_fonts(ImFontAtlas &atlas, const std::filesystem::path &fonts_dir, float size) {
    std::map<std::string, std::filesystem::path> files;
    std::set<std::string> added;
    for (const auto &slot : font_slots()) {
        for (const auto &c : slot.candidates) {
            if (readable(fonts_dir / c)) {
                files[slot.name] = fonts_dir / c;
                added.insert(slot.name);
                break;
            }
        }
    }
    // The atlas keeps the pointer to the ranges, not a copy, so the vector is static and is filled
    // completely before data() is taken.
    static std::vector<ImWchar> icon_ranges;
    icon_ranges.clear();
    for (const auto &g : icon_glyphs()) {
        // Ranges are inclusive pairs, so a single glyph is pushed as both ends, 0x2699 to 0x2699
        // for example; the closing 0 ends the list.
        icon_ranges.push_back(g.glyph);
        icon_ranges.push_back(g.glyph);
    }
    icon_ranges.push_back(0);

    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    const FontFamilies fam = font_families(added);
    // The order must match the FontFamily values, because font_family uses them as indexes into
    // g_families.
    const std::vector<std::string> *lists[6] = {&fam.proportional, &fam.monospace, &fam.bold,
                                               &fam.icons,        &fam.italic,    &fam.bolditalic};
    for (size_t i = 0; i < 6; ++i) {
        ImFont *font = nullptr;
        for (const auto &name : *lists[i]) {
            ImFontConfig cfg;
            // Merging adds to the font added last, so one family's sources must follow each other
            // without another font between them.
            cfg.MergeMode = font != nullptr;
            cfg.SizePixels = size;
            ImFont *got = nullptr;
            if (name == kBuiltinFont) {
                got = atlas.AddFontDefault(&cfg);
            } else {
                // The "icons" slot supplies only the glyphs of the icon table, the other files the
                // text ranges. files[name] exists because the lists hold only added slots and the
                // built-in font.
                const ImWchar *ranges = name == "icons" ? icon_ranges.data() : kTextRanges;
                got = atlas.AddFontFromFileTTF(files[name].c_str(), size, &cfg, ranges);
            }
            if (!font) font = got;
        }
        g_families[i] = font;
    }
    atlas.Build();
    // Needs the built glyph tables. A glyph the family lacks is skipped, so its code is not tied
    // to the fallback character; monospace has no "icons" slot and gets only the icons its own
    // sources cover.
    for (ImFont *font : g_families)
        for (const auto &g : icon_glyphs())
            if (font->FindGlyphNoFallback(g.glyph)) font->AddRemapChar(g.code, g.glyph);
    return added;
}

}  // namespace corvid
