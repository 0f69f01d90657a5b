// Subjects and bodies in scripts the fonts were not built with, in whole
// headless frames over fixture F1 with the real fonts: the list and the
// reader draw each character with a glyph of its own in the family that
// draws it, and showing the same page again adds nothing to the atlas.
#include <gtest/gtest.h>

#include <set>

#include "base/utf8.h"
#include "f1_frames.h"
#include "ui/kit/atlas_glyphs.h"
#include "ui/kit/fonts.h"

namespace corvid {
namespace {

struct TextScripts : test::F1Frames {
    void SetUp() override {
        F1Frames::SetUp();
        load_real_fonts();
    }
    // Whether the list (left of the reader) or the reader drew exactly `text`.
    bool drawn_in(std::string_view text, bool reader) const {
        for (const DrawnText *t : drawn.all(text))
            if ((t->min.x >= app.reader_start_x) == reader) return true;
        return false;
    }
    // Every character of `text` has a glyph of its own in `font`, none the box.
    static void expect_own_glyphs(ImFont *font, std::string_view text) {
        for (size_t i = 0; i < text.size();) {
            const char32_t cp = utf8_next(text, i);
            const ImFontGlyph *g = font->FindGlyphNoFallback(ImWchar(cp));
            EXPECT_TRUE(g && g != font->FallbackGlyph && (cp == ' ' || g->Visible))
                << "U+" << std::hex << uint32_t(cp) << " in " << text;
        }
    }
};

TEST_F(TextScripts, ListAndReaderDrawEveryScriptWithItsGlyphs) {
    struct Case {
        std::string subject;
        bool seen;  // read rows are drawn in the regular family, unread ones in bold
    };
    const Case cases[] = {{"日本語の件名", false}, {"中文主题", true}, {"Ελληνικά νέα", false}, {"한국어 제목", true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        app.rows[i].subject = cases[i].subject;
        app.rows[i].seen = cases[i].seen;
    }
    const std::string body = "本文です。中文正文。Ελληνικό κείμενο.";
    auto view = std::make_unique<MessageView>();
    view->id = app.rows[0].id;
    view->subject = cases[0].subject;
    view->from = "山田 <yamada@example.jp>";
    view->from_addr = "yamada@example.jp";
    view->to = "me@y.org";
    view->text = body;
    view->date = wall;
    app.selected = view->id;
    app.reader_view = std::move(view);
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_TRUE(drawn_in(c.subject, false));
        expect_own_glyphs(font_family(c.seen ? FontFamily::Proportional : FontFamily::Bold), c.subject);
    }
    EXPECT_TRUE(drawn_in(cases[0].subject, true));
    expect_own_glyphs(font_family(FontFamily::Bold), cases[0].subject);
    EXPECT_TRUE(drawn.find_prefix("本文です"));
    expect_own_glyphs(font_family(FontFamily::Proportional), body);
    const AtlasFigures shown = atlas_figures();
    EXPECT_EQ(shown.glyphs_waiting, 0u);
    EXPECT_EQ(shown.height, shown.build_height);
    // Each character the build lacks, at most once per family that drew it.
    std::set<char32_t> lacking;
    for (const std::string &t : {cases[0].subject, cases[1].subject, cases[3].subject, body, std::string("山田")})
        for (size_t i = 0; i < t.size();) {
            const char32_t cp = utf8_next(t, i);
            if (glyph_added(font_family(FontFamily::Proportional), cp) || glyph_added(font_family(FontFamily::Bold), cp))
                lacking.insert(cp);
        }
    EXPECT_GT(shown.glyphs_added, 0u);
    EXPECT_LE(shown.glyphs_added, 2 * lacking.size());
    // The same page again: the atlas stays as it is.
    next_frame();
    EXPECT_FALSE(settle_atlas_glyphs());
    next_frame();
    EXPECT_EQ(atlas_figures().glyphs_added, shown.glyphs_added);
    EXPECT_EQ(atlas_figures().rows_used, shown.rows_used);
}

}  // namespace
}  // namespace corvid
