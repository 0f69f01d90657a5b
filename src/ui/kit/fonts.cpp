// Font slots, family lists, icon glyphs and the atlas build.
#include "ui/kit/fonts.h"

#include <imgui_freetype.h>

#include <array>
#include <fstream>
#include <map>

namespace corvid {
namespace {

std::array<ImFont *, 6> g_families{};

// Latin, Cyrillic, general punctuation, arrows, shapes and the symbols the
// views draw; the private-use icon code points are remapped after the build.
const ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F, 0x20A0, 0x20CF,
                               0x2100, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x2500, 0x27BF, 0x29C0, 0x29FF,
                               0};

// How much larger than the text the icon font is baked.
constexpr float kIconGlyphScale = 1.35f;
// An icon glyph whose design box is centred in its em: the reference for centring.
constexpr ImWchar kIconCentreReference = 0xE3C6;

bool readable(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    return f.good() && f.peek() != std::ifstream::traits_type::eof();
}

// Moves every icon glyph of `font` so that the icon font's em box sits
// centred on the line, as the text that surrounds it.
void centre_icon_glyphs(ImFont &font) {
    const ImFontGlyph *ref = font.FindGlyphNoFallback(kIconCentreReference);
    if (!ref) return;
    const float delta = font.FontSize / 2 - (ref->Y0 + ref->Y1) / 2;
    std::set<ImWchar> icons;
    for (const auto &g : icon_glyphs()) icons.insert(g.glyph);
    for (ImFontGlyph &g : font.Glyphs)
        if (icons.count(static_cast<ImWchar>(g.Codepoint))) {
            g.Y0 += delta;
            g.Y1 += delta;
        }
}

// Points every icon code point of `font` at its glyph. The lookups are taken
// first and set afterwards, so a code point that is also another icon's
// glyph never passes that glyph on.
void remap_icons(ImFont &font) {
    struct Target {
        ImWchar code;
        const ImFontGlyph *glyph;
    };
    std::vector<Target> targets;
    for (const auto &g : icon_glyphs())
        if (const ImFontGlyph *found = font.FindGlyphNoFallback(g.glyph)) targets.push_back({g.code, found});
    for (const auto &t : targets) {
        if (t.code >= font.IndexLookup.Size) font.GrowIndex(t.code + 1);
        font.IndexLookup[t.code] = static_cast<ImWchar>(t.glyph - font.Glyphs.Data);
        font.IndexAdvanceX[t.code] = t.glyph->AdvanceX;
    }
}

}  // namespace

const std::vector<FontSlot> &font_slots() {
    static const std::vector<FontSlot> slots = {
        {"segoe", {"dejavu/DejaVuSans.ttf"}},
        {"segoe-bold", {"dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSansCondensed-Bold.ttf"}},
        {"icons", {"material-design-icons-iconfont/MaterialIcons-Regular.ttf"}},
        {"symbol", {"ancient-scripts/Symbola_hint.ttf"}},
        {"mono", {"dejavu/DejaVuSansMono.ttf"}},
        {"segoe-italic", {"dejavu/DejaVuSans-Oblique.ttf"}},
        {"segoe-bolditalic", {"dejavu/DejaVuSans-BoldOblique.ttf"}},
        // Colour emoji lie above U+FFFF, past the 16-bit characters of this
        // toolkit build: this slot stays out of the atlas and feeds the emoji
        // glyph cache (emoji.h), the colour font first, the outline font after.
        {"emoji", {"noto/NotoColorEmoji.ttf", "ancient-scripts/Symbola_hint.ttf"}},
    };
    return slots;
}

FontFamilies font_families(const std::set<std::string> &added) {
    const auto has = [&](const char *n) { return added.count(n) > 0; };
    FontFamilies f;
    if (has("segoe")) f.proportional.push_back("segoe");
    if (has("symbol")) f.proportional.push_back("symbol");
    f.proportional.push_back(kBuiltinFont);
    if (has("icons")) f.proportional.push_back("icons");
    if (has("mono")) f.monospace.push_back("mono");
    f.monospace.push_back(kBuiltinFont);
    for (const char *n : {"segoe-bold", "segoe", "symbol", "icons"})
        if (has(n)) f.bold.push_back(n);
    f.bold.insert(f.bold.end(), f.proportional.begin(), f.proportional.end());
    if (has("icons")) f.icons.push_back("icons");
    f.icons.insert(f.icons.end(), f.proportional.begin(), f.proportional.end());
    if (has("segoe-italic")) f.italic.push_back("segoe-italic");
    f.italic.insert(f.italic.end(), f.proportional.begin(), f.proportional.end());
    if (has("segoe-bolditalic")) f.bolditalic.push_back("segoe-bolditalic");
    f.bolditalic.insert(f.bolditalic.end(), f.proportional.begin(), f.proportional.end());
    return f;
}

const std::vector<IconGlyph> &icon_glyphs() {
    // Each icon code point the views name, drawn by the Material Design
    // Icons glyph of the same meaning (private-use code points of that font).
    // U+E000..E002 are the editor's style markers, never icons.
    static const std::vector<IconGlyph> table = {
        {0xE700, 0xE5D2},  // menu
        {0xE70B, 0xE151},  // drafts
        {0xE70D, 0xE5CF},  // chevron down (expand_more)
        {0xE710, 0xE145},  // add
        {0xE711, 0xE5CD},  // clear (close)
        {0xE712, 0xE5D3},  // more (more_horiz)
        {0xE713, 0xE8B8},  // settings
        {0xE715, 0xE158},  // mail
        {0xE716, 0xE7FB},  // people
        {0xE718, 0xF10D},  // pin (push_pin)
        {0xE71B, 0xE157},  // link
        {0xE721, 0xE8B6},  // search
        {0xE723, 0xE226},  // attach (attach_file)
        {0xE724, 0xE163},  // send
        {0xE72C, 0xE5D5},  // refresh
        {0xE72D, 0xE154},  // forward
        {0xE734, 0xE83A},  // star outline (star_border)
        {0xE735, 0xE838},  // star
        {0xE749, 0xE8AD},  // print
        {0xE74D, 0xE872},  // delete
        {0xE74E, 0xE161},  // save
        {0xE765, 0xE312},  // keyboard
        {0xE76C, 0xE5CC},  // chevron right
        {0xE76E, 0xEA22},  // emoji (emoji_emotions)
        {0xE77B, 0xE7FD},  // contact (person)
        {0xE793, 0xE1AE},  // light and dark (brightness_medium)
        {0xE7A7, 0xE166},  // undo
        {0xE7B3, 0xE8F4},  // shown (visibility)
        {0xE7B8, 0xE149},  // archive
        {0xE7BA, 0xF083},  // warning (warning_amber)
        {0xE7C1, 0xE153},  // flag
        {0xE7E8, 0xE8AC},  // exit (power_settings_new)
        {0xE81C, 0xE889},  // history
        {0xE823, 0xE046},  // snooze
        {0xE83D, 0xE9E0},  // shield
        {0xE894, 0xE239},  // clear formatting (format_clear)
        {0xE8A3, 0xE8FF},  // text size (zoom_in)
        {0xE8B3, 0xE162},  // select all (select_all)
        {0xE8B5, 0xE0C3},  // import and export
        {0xE8B7, 0xE2C7},  // folder
        {kIconClose, 0xE5CD},  // close
        {0xE8BD, 0xE159},  // unread (markunread)
        {0xE8C2, 0xE15F},  // reply all
        {0xE8C3, 0xF18C},  // mark read (mark_email_read)
        {0xE8C8, 0xE14D},  // copy (content_copy)
        {0xE8C9, 0xE645},  // important (priority_high)
        {0xE8CB, 0xE164},  // sort
        {0xE8DB, 0xE23F},  // italic
        {0xE8DC, 0xE249},  // underline
        {0xE8DD, 0xE238},  // bold
        {0xE8DE, 0xE675},  // move to folder (drive_file_move)
        {0xE8ED, 0xEF5F},  // outbox
        {0xE8F1, 0xE97F},  // all inboxes (all_inbox)
        {0xE8F8, 0xE160},  // junk (report)
        {0xE8FB, 0xE876},  // accept (done)
        {0xE8FD, 0xE241},  // bulleted list
        {kIconMinimize, 0xE15B},  // minimize (remove)
        {kIconMaximize, 0xE3C6},  // maximize (crop_square)
        {kIconRestore, 0xE3E0},   // restore (filter_none)
        {0xE943, 0xE86F},  // code
        {0xE946, 0xE88E},  // info
        {0xE97A, 0xE15E},  // reply
        {0xE9D9, 0xE26B},  // statistics (bar_chart)
        {0xEB9F, 0xE14F},  // paste (content_paste)
        {0xED1A, 0xE8F5},  // hidden (visibility_off)
        {0xEE56, 0xE746},  // signature (draw)
        {0xF384, 0xE2C1},  // offline (cloud_off)
    };
    return table;
}

ImFont *font_family(FontFamily family) {
    ImFont *f = g_families[static_cast<size_t>(family)];
    // Only a font of the atlas the current context draws with: a test may
    // have loaded the fonts into an atlas that is gone by now.
    if (f && ImGui::GetCurrentContext()) {
        const ImVector<ImFont *> &fonts = ImGui::GetIO().Fonts->Fonts;
        for (ImFont *g : fonts)
            if (g == f) return f;
    }
    return ImGui::GetFont();
}

std::filesystem::path system_fonts_dir() { return "/usr/share/fonts/truetype"; }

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
    static std::vector<ImWchar> icon_ranges;
    icon_ranges.clear();
    for (const auto &g : icon_glyphs()) {
        icon_ranges.push_back(g.glyph);
        icon_ranges.push_back(g.glyph);
    }
    icon_ranges.push_back(0);
    static const ImWchar kBlankOnly[] = {0x20, 0x20, 0};

    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    const FontFamilies fam = font_families(added);
    const std::vector<std::string> *lists[6] = {&fam.proportional, &fam.monospace, &fam.bold,
                                               &fam.icons,        &fam.italic,    &fam.bolditalic};
    const auto add = [&](const std::string &name, bool merge, const ImWchar *ranges) {
        ImFontConfig cfg;
        cfg.MergeMode = merge;
        cfg.SizePixels = size;
        if (name == kBuiltinFont) {
            if (ranges != kTextRanges) cfg.GlyphRanges = ranges;
            return atlas.AddFontDefault(&cfg);
        }
        if (name == "icons") {
            // The icon glyphs fill less of their em than the text glyphs
            // they stand beside: they are baked larger, and centred on the
            // line after the build.
            cfg.SizePixels = size * kIconGlyphScale;
            return atlas.AddFontFromFileTTF(files[name].c_str(), cfg.SizePixels, &cfg, icon_ranges.data());
        }
        return atlas.AddFontFromFileTTF(files[name].c_str(), size, &cfg, ranges);
    };
    for (size_t i = 0; i < 6; ++i) {
        ImFont *font = nullptr;
        // The icon family takes its line metrics (size, ascent) from the
        // text font, through a base that holds only the blank.
        if (i == static_cast<size_t>(FontFamily::Icons) && !fam.proportional.empty())
            font = add(fam.proportional.front(), false, kBlankOnly);
        for (const auto &name : *lists[i]) {
            ImFont *got = add(name, font != nullptr, kTextRanges);
            if (!font) font = got;
        }
        g_families[i] = font;
    }
    atlas.Build();
    for (ImFont *font : g_families) {
        centre_icon_glyphs(*font);
        remap_icons(*font);
    }
    return added;
}

}  // namespace corvid
