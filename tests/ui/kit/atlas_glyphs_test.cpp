// Glyphs added to the atlas as texts need them, over the installed fonts:
// scripts outside the build get glyphs of their own in the family that
// draws them, a character no font has is the one box, the atlas grows by
// what was shown and no more, a full texture grows and then gives up what
// the last frame did not use, and threads that measure hold the fonts still.
#include "ui/kit/atlas_glyphs.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "ui/kit/fonts.h"

namespace corvid {
namespace {

// A context with the window's fonts; its atlas's pixels as the renderer takes them.
struct AtlasGlyphs : ::testing::Test {
    ImGuiContext *ctx = nullptr;
    struct Write {
        int first_row, rows;
        bool resized;
    };
    std::vector<Write> writes;

    void SetUp() override {
        ctx = ImGui::CreateContext();
        load_fonts(*ImGui::GetIO().Fonts, system_fonts_dir(), 15);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        set_atlas_texture_writer([this](const ImFontAtlas &, int first, int rows, bool resized) {
            writes.push_back({first, rows, resized});
        });
    }
    void TearDown() override {
        set_atlas_texture_writer(nullptr);
        ImGui::DestroyContext(ctx);
    }
    static ImFontAtlas &atlas() { return *ImGui::GetIO().Fonts; }
    // The glyph's pixels (alpha), row by row.
    static std::vector<uint8_t> pixels_of(const ImFontGlyph &g) {
        const ImFontAtlas &a = atlas();
        const int x0 = int(g.U0 * a.TexWidth + 0.5f), x1 = int(g.U1 * a.TexWidth + 0.5f);
        const int y0 = int(g.V0 * a.TexHeight + 0.5f), y1 = int(g.V1 * a.TexHeight + 0.5f);
        std::vector<uint8_t> out;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) out.push_back(uint8_t(a.TexPixelsRGBA32[size_t(y) * a.TexWidth + x] >> 24));
        return out;
    }
    static int inked(const std::vector<uint8_t> &px) {
        int n = 0;
        for (uint8_t a : px) n += a > 96;
        return n;
    }
    static std::vector<char32_t> chars_of(std::string_view text) {
        std::vector<char32_t> out;
        for (size_t i = 0; i < text.size();) out.push_back(utf8_next(text, i));
        return out;
    }
};

TEST_F(AtlasGlyphs, ScriptsOutsideTheBuildGetGlyphsOfTheirOwn) {
    struct Case {
        const char *name;
        std::string text;
        FontFamily family;
    };
    const Case cases[] = {
        {"Japanese subject", "日本語の件名", FontFamily::Bold},
        {"Chinese subject", "中文主题", FontFamily::Proportional},
        {"Korean", "한국어", FontFamily::Italic},
        {"Hebrew", "עברית", FontFamily::Proportional},
        {"Thai", "ภาษาไทย", FontFamily::Proportional},
        {"Devanagari", "हिन्दी", FontFamily::BoldItalic},
        {"Arabic", "عربي", FontFamily::Monospace},
        {"Vietnamese letters", "Tiếng Việt", FontFamily::Proportional},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImFont *font = font_family(c.family);
        const auto chars = chars_of(c.text);
        bool lacked = false;
        for (char32_t cp : chars) lacked = lacked || !font->FindGlyphNoFallback(ImWchar(cp));
        EXPECT_TRUE(lacked) << "the build already has the script";
        EXPECT_TRUE(need_glyphs(font, c.text));
        std::set<std::vector<uint8_t>> looks;
        std::set<char32_t> distinct;
        for (char32_t cp : chars) {
            const ImFontGlyph *g = font->FindGlyphNoFallback(ImWchar(cp));
            ASSERT_NE(g, nullptr) << std::hex << uint32_t(cp);
            EXPECT_NE(g, font->FallbackGlyph);
            if (cp == ' ') continue;
            const auto px = pixels_of(*g);
            if (distinct.insert(cp).second) looks.insert(px);
            if (glyph_added(font, cp)) {
                EXPECT_GE(inked(px), 3) << std::hex << uint32_t(cp);
            }
        }
        EXPECT_EQ(looks.size(), distinct.size()) << "two characters drawn alike";
        // Marks that sit on a letter take no room of their own; the text does.
        EXPECT_GT(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, c.text.c_str()).x, 2.f * float(distinct.size()));
    }
    // The letters of a Chinese or Japanese text are as wide as the family's em.
    ImFont *bold = font_family(FontFamily::Bold);
    EXPECT_GE(bold->GetCharAdvance(ImWchar(U'語')), 0.75f * bold->FontSize);
    EXPECT_EQ(atlas_figures().glyphs_waiting, 0u);
}

TEST_F(AtlasGlyphs, ACharacterNoFontHasIsTheOneBox) {
    ImFont *font = font_family(FontFamily::Proportional);
    const ImFontGlyph *box = font->FallbackGlyph;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Codepoint, 0xFFFFu);
    EXPECT_GT(box->AdvanceX, 4);
    // An outline: ink on its edges, none inside.
    const auto px = pixels_of(*box);
    const int w = int((box->U1 - box->U0) * atlas().TexWidth + 0.5f), h = int(px.size()) / std::max(w, 1);
    ASSERT_GE(w, 3);
    ASSERT_GE(h, 4);
    EXPECT_GT(px[0], 200);
    EXPECT_GT(px[size_t(h - 1) * w + w - 1], 200);
    EXPECT_EQ(px[size_t(h / 2) * w + w / 2], 0);
    for (char32_t cp : {char32_t(0xFDD0), char32_t(0x0378), char32_t(0xE123), char32_t(0x0001)}) {
        SCOPED_TRACE(uint32_t(cp));
        std::string text = "a";
        utf8_append(text, cp);
        utf8_append(text, cp);
        text += "b";
        EXPECT_TRUE(need_glyphs(font, text)) << "nothing to wait for";
        EXPECT_EQ(font->FindGlyph(ImWchar(cp)), box);
        EXPECT_FLOAT_EQ(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.c_str()).x,
                        font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, "ab").x + 2 * box->AdvanceX);
    }
    // A format character no font has takes no room.
    EXPECT_TRUE(need_glyph(font, 0xFFF0));
    const ImFontGlyph *blank = font->FindGlyphNoFallback(ImWchar(0xFFF0));
    ASSERT_NE(blank, nullptr);
    EXPECT_FALSE(blank->Visible);
    EXPECT_EQ(font->GetCharAdvance(ImWchar(0xFFF0)), 0);
    // Every family has the same box.
    for (FontFamily f : {FontFamily::Monospace, FontFamily::Bold, FontFamily::Icons, FontFamily::BoldItalic})
        EXPECT_EQ(pixels_of(*font_family(f)->FallbackGlyph), px);
}

TEST_F(AtlasGlyphs, TheAtlasGrowsOnlyByWhatIsShown) {
    const AtlasFigures before = atlas_figures();
    EXPECT_EQ(before.glyphs_added, 0u);
    EXPECT_EQ(before.height, before.build_height);
    ImFont *regular = font_family(FontFamily::Proportional), *bold = font_family(FontFamily::Bold);
    // Eight characters the build lacks (件 twice); the dash, Latin and Greek are in it.
    const std::string page = "日本語の件名 — 中文 件 Ελληνικά";
    ASSERT_TRUE(need_glyphs(regular, page));
    const AtlasFigures shown = atlas_figures();
    EXPECT_EQ(shown.glyphs_added, 8u);
    EXPECT_EQ(shown.height, before.height);
    EXPECT_GT(shown.rows_used, before.rows_used);
    EXPECT_LT(shown.rows_used - before.rows_used, 60);
    // The same page again, and in another frame: nothing more.
    ASSERT_TRUE(need_glyphs(regular, page));
    EXPECT_FALSE(settle_atlas_glyphs());
    ASSERT_TRUE(need_glyphs(regular, page));
    EXPECT_EQ(atlas_figures().glyphs_added, shown.glyphs_added);
    // The bold family draws its own.
    ASSERT_TRUE(need_glyphs(bold, "中文"));
    EXPECT_EQ(atlas_figures().glyphs_added, shown.glyphs_added + 2);
    // What changed reaches the renderer's texture once, rows within the texture.
    upload_atlas_glyphs();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_FALSE(writes[0].resized);
    EXPECT_GE(writes[0].first_row, before.rows_used - 30);
    EXPECT_LE(writes[0].first_row + writes[0].rows, shown.height);
    upload_atlas_glyphs();
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(AtlasGlyphs, AFullTextureGrowsThenGivesUpWhatTheLastFrameDidNotUse) {
    const AtlasFigures start = atlas_figures();
    // Room for a little more than the build's free rows.
    set_atlas_texture_writer(
        [this](const ImFontAtlas &, int first, int rows, bool resized) { writes.push_back({first, rows, resized}); },
        start.build_height + 64);
    ImFont *font = font_family(FontFamily::Proportional);
    const ImFontGlyph *a = font->FindGlyphNoFallback('A');
    ASSERT_NE(a, nullptr);
    const auto a_pixels = pixels_of(*a);
    // Frame 1: characters until one has to wait.
    char32_t cp = 0x4E00;
    while (need_glyph(font, cp) && cp < 0x9FFF) ++cp;
    ASSERT_LT(cp, 0x9FFF);
    const char32_t first_waiting = cp;
    EXPECT_EQ(font->FindGlyph(ImWchar(first_waiting)), font->FallbackGlyph);
    EXPECT_EQ(atlas_figures().glyphs_waiting, 1u);
    EXPECT_TRUE(settle_atlas_glyphs());
    const AtlasFigures grown = atlas_figures();
    EXPECT_EQ(grown.height, start.build_height + 64);
    ASSERT_NE(font->FindGlyphNoFallback(ImWchar(first_waiting)), nullptr);
    a = font->FindGlyphNoFallback('A');  // the font's glyphs may have moved
    EXPECT_EQ(pixels_of(*a), a_pixels) << "the build's glyphs keep their pixels";
    upload_atlas_glyphs();
    ASSERT_FALSE(writes.empty());
    EXPECT_TRUE(writes.back().resized);
    // Frame 2 shows the first two characters again and new ones until the texture is full.
    need_glyph(font, 0x4E00);
    need_glyph(font, 0x4E01);
    ++cp;
    while (need_glyph(font, cp) && cp < 0x9FFF) ++cp;
    ASSERT_LT(cp, 0x9FFF);
    const char32_t second_waiting = cp;
    EXPECT_TRUE(settle_atlas_glyphs());
    EXPECT_EQ(atlas_figures().height, grown.height) << "at its largest";
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(second_waiting)), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(0x4E00)), nullptr) << "used in the last frame";
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(first_waiting + 1)), nullptr) << "used in the last frame";
    EXPECT_EQ(font->FindGlyphNoFallback(ImWchar(0x4E02)), nullptr) << "not used since the first frame";
    EXPECT_EQ(font->FindGlyph(ImWchar(0x4E02)), font->FallbackGlyph);
    // A given-up character comes back when a text needs it again.
    EXPECT_TRUE(need_glyph(font, 0x4E02) || settle_atlas_glyphs());
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(0x4E02)), nullptr);
}

TEST_F(AtlasGlyphs, ThreadsThatMeasureHoldTheFontsStill) {
    ImFont *font = font_family(FontFamily::Proportional);
    std::promise<void> holding, done_reading;
    std::promise<bool> their_need;
    std::thread reader([&] {
        auto lock = reading_fonts();
        holding.set_value();
        // Measuring on this thread: what it lacks waits for the window's thread.
        their_need.set_value(need_glyphs(font, "題"));
        done_reading.get_future().wait();
    });
    holding.get_future().wait();
    EXPECT_FALSE(their_need.get_future().get());
    EXPECT_FALSE(need_glyphs(font, "名"));
    EXPECT_EQ(font->FindGlyphNoFallback(ImWchar(U'名')), nullptr);
    EXPECT_FALSE(settle_atlas_glyphs()) << "still read";
    const uint64_t generation = atlas_glyph_generation();
    done_reading.set_value();
    reader.join();
    EXPECT_TRUE(settle_atlas_glyphs());
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(U'名')), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(U'題')), nullptr);
    EXPECT_NE(atlas_glyph_generation(), generation);
}

TEST(AtlasGlyphsElsewhere, FontsOfAnotherAtlasAreLeftAsTheyAre) {
    ImGuiContext *ctx = ImGui::CreateContext();
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImFont *builtin = ImGui::GetIO().Fonts->Fonts[0];
    const int glyphs = builtin->Glyphs.Size;
    EXPECT_TRUE(need_glyphs(builtin, "中文"));
    EXPECT_EQ(builtin->Glyphs.Size, glyphs);
    EXPECT_FALSE(glyph_added(builtin, U'中'));
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace corvid
