// The look and the screenshot script: straight alpha, zoom limits, avatars,
// family lists, icon glyphs in the real fonts and the script's timing.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"
#include "ui/shell/shot.h"

namespace corvid {
namespace {

TEST(Theme, PremultipliedColoursBecomeStraightAlpha) {
    EXPECT_EQ(straight_alpha({0, 0, 0, 0}), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(straight_alpha({1, 2, 3, 255}), (Rgba{1, 2, 3, 255}));
    // The muted text at 55 % comes back as the muted colour itself.
    const Rgba m = straight_alpha({85, 85, 89, 140});
    EXPECT_NEAR(m.r, 0x9A, 1);
    EXPECT_NEAR(m.g, 0x9B, 1);
    EXPECT_NEAR(m.b, 0xA1, 1);
    EXPECT_EQ(m.a, 140);
}

TEST(Theme, ZoomIsClampedAndASecondCallChangesNothing) {
    ImGuiStyle style;
    ThemeState state;
    EXPECT_TRUE(apply_theme(style, state, true, 0.5f));
    EXPECT_EQ(state.zoom, 0.7f);
    EXPECT_FALSE(apply_theme(style, state, true, 0.5f));
    EXPECT_TRUE(apply_theme(style, state, false, 3.0f));
    EXPECT_EQ(state.zoom, 2.0f);
}

TEST(Theme, AvatarInitialsAndColours) {
    const struct { const char *name, *addr, *initials; } cases[] = {
        {"alpha beta gamma", "", "AB"}, {"  ", "x-ray_delta@b", "XR"}, {"-- 42", "", "4"},
        {"", "@", "?"}, {"", "", "?"}, {"ßa", "", "SS"},
    };
    for (const auto &c : cases) EXPECT_EQ(avatar_initials(c.name, c.addr), c.initials) << c.name;
    EXPECT_EQ(avatar_colour_index("abc"), 9);
    EXPECT_EQ(avatar_colour_index("ABC"), 9);
    EXPECT_EQ(avatar_colour_index("a"), 4);
    EXPECT_EQ(avatar_colour_index(""), 1);
}

// The contrast ratio of two opaque colours (relative luminance, sRGB).
double contrast(Rgba a, Rgba b) {
    const auto lum = [](Rgba c) {
        const auto ch = [](uint8_t v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
    };
    const double x = lum(a) + 0.05, y = lum(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// The ring is seen on every fill it is drawn on: the panels and windows
// (around a button, whatever the button's colour) and the hovered and the
// selected rows (inside a row); 3 : 1 as for any outline that carries meaning.
TEST(Theme, TheFocusRingStandsOutInBothLooks) {
    for (const bool dark : {true, false}) {
        const Palette &p = palette(dark);
        ImGuiStyle style;
        ThemeState state;
        apply_theme(style, state, dark, 1.0f);
        const Rgba ring = focus_ring_colour(dark);
        const ImVec4 nav = style.Colors[ImGuiCol_NavHighlight];
        EXPECT_EQ((Rgba{uint8_t(nav.x * 255 + 0.5f), uint8_t(nav.y * 255 + 0.5f), uint8_t(nav.z * 255 + 0.5f), 255}),
                  ring) << "the toolkit's own highlight is the same ring";
        const Rgba fills[] = {p.bar,
                              p.list,
                              p.reader,
                              p.panel,
                              p.window,
                              dark ? rgb(0x2A2C31) : rgb(0xECECEF),   // a hovered row
                              dark ? rgb(0xB85600) : rgb(0xFF861A)};  // a selected row
        for (const Rgba f : fills)
            EXPECT_GE(contrast(ring, f), 3.0) << (dark ? "dark" : "light") << " on " << int(f.r) << "," << int(f.g)
                                              << "," << int(f.b);
    }
}

TEST(Fonts, FamilyListsFollowTheFontsFound) {
    const std::set<std::string> all = {"segoe", "segoe-bold", "icons", "symbol", "mono", "segoe-italic",
                                       "segoe-bolditalic", "emoji"};
    const FontFamilies f = font_families(all);
    // The emoji slot feeds the glyph cache, never the atlas.
    const std::vector<std::string> prop = {"segoe", "symbol", kBuiltinFont, "icons"};
    EXPECT_EQ(f.proportional, prop);
    std::vector<std::string> bold = {"segoe-bold", "segoe", "symbol", "icons"};
    bold.insert(bold.end(), prop.begin(), prop.end());
    EXPECT_EQ(f.bold, bold);
    // No icon font: the icons family is the proportional list alone, which ends without it.
    const FontFamilies g = font_families({"segoe"});
    EXPECT_EQ(g.icons, (std::vector<std::string>{"segoe", kBuiltinFont}));
    EXPECT_EQ(g.proportional, g.icons);
    EXPECT_EQ(g.monospace, (std::vector<std::string>{kBuiltinFont}));
}

TEST(Fonts, EveryIconCodePointDrawsARealGlyph) {
    ImGuiContext *ctx = ImGui::CreateContext();
    const auto found = load_fonts(*ImGui::GetIO().Fonts, system_fonts_dir(), 15);
    ASSERT_TRUE(found.count("icons"));
    for (const auto &g : icon_glyphs()) {
        const ImFontGlyph *glyph = font_family(FontFamily::Icons)->FindGlyphNoFallback(g.code);
        ASSERT_NE(glyph, nullptr) << std::hex << g.code;
        EXPECT_TRUE(glyph->Visible) << std::hex << g.code;
    }
    // The top bar draws its magnifier at 12 points: at least 10 pixels of ink.
    const ImFont *icons = font_family(FontFamily::Icons);
    const ImFontGlyph *search = icons->FindGlyphNoFallback(0xE721);
    ASSERT_NE(search, nullptr);
    EXPECT_GE((search->Y1 - search->Y0) * 12 / icons->FontSize, 10);
    // Icons sit centred on the text line: the maximize square's middle is the line's.
    const ImFontGlyph *square = icons->FindGlyphNoFallback(0xE922);
    ASSERT_NE(square, nullptr);
    EXPECT_NEAR((square->Y0 + square->Y1) / 2, icons->FontSize / 2, 0.75);
    // The editor's style markers stay free.
    for (ImWchar c = 0xE000; c <= 0xE002; ++c) EXPECT_EQ(font_family(FontFamily::Icons)->FindGlyphNoFallback(c), nullptr);
    ImGui::DestroyContext(ctx);
}

TEST(Shot, CaptureDelays) {
    const struct { std::optional<std::string> wait, win, compose; int64_t window, final_; } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 4500, 3500},
        {"1000", "w.png", std::nullopt, 4500, 1000},
        {"9000", "w.png", std::nullopt, 8200, 9000},
        {std::nullopt, "w.png", std::nullopt, 4500, 6000},
        {"x", std::nullopt, "1", 4500, 6000},
    };
    for (const auto &c : cases) {
        ShotEnv env;
        env.wait = c.wait, env.win = c.win, env.compose = c.compose;
        EXPECT_EQ(window_capture_delay(env), c.window);
        EXPECT_EQ(final_capture_delay(env), c.final_);
    }
}

TEST(Shot, ScriptRunsOnceAndQuitsAfterTheSave) {
    ShotEnv env;
    env.shot = "s.png", env.max = "1", env.tab = "300", env.dlg = "settings", env.ai = "1";
    ShotState st;
    ShotView view;
    EXPECT_FALSE(shot_step(env, st, view, 1000).maximize);  // the clock starts here
    EXPECT_TRUE(shot_step(env, st, view, 1801).maximize);
    EXPECT_FALSE(shot_step(env, st, view, 1900).maximize);
    auto a = shot_step(env, st, view, 2600);
    EXPECT_TRUE(a.open_ai);
    EXPECT_TRUE(a.ai_prompt.empty());
    EXPECT_TRUE(a.open_settings);
    EXPECT_EQ(a.settings_tab, 0);
    EXPECT_TRUE(shot_step(env, st, view, 4001).log_position);
    EXPECT_TRUE(shot_step(env, st, view, 4501).capture_final);
    EXPECT_FALSE(shot_step(env, st, view, 4600).capture_final);
    EXPECT_FALSE(shot_step(env, st, view, 4700).quit);
    st.final_saved = true;
    EXPECT_TRUE(shot_step(env, st, view, 4800).quit);
    // Without CORVID_SHOT nothing happens.
    ShotState idle;
    EXPECT_EQ(shot_step(ShotEnv{}, idle, view, 99999).repaint_after_ms, 0);
}

TEST(Shot, NextFrameWhenTheEarliestStepIsDueAndSoonWhileOneWaitsOnTheWindow) {
    // A script that opens the settings and then waits an hour for its capture.
    ShotEnv env;
    env.shot = "s.png", env.dlg = "settings", env.wait = "3600000";
    ShotState st;
    ShotView view;
    EXPECT_EQ(shot_step(env, st, view, 0).repaint_after_ms, 1501);     // the dialog is due at 1.5 s
    EXPECT_EQ(shot_step(env, st, view, 1000).repaint_after_ms, 501);
    EXPECT_TRUE(shot_step(env, st, view, 1600).open_settings);
    EXPECT_EQ(shot_step(env, st, view, 1700).repaint_after_ms, 100);   // not shown yet: watched
    view.settings_open = true;
    EXPECT_EQ(shot_step(env, st, view, 1800).repaint_after_ms, 3598201);  // idle until the capture
    EXPECT_TRUE(shot_step(env, st, view, 3600001).capture_final);
    EXPECT_EQ(shot_step(env, st, view, 3600002).repaint_after_ms, 100);   // being saved
    // Steps of their own times: the earliest wins; a step done asks nothing.
    ShotEnv popup;
    popup.shot = "s.png", popup.notify = "5", popup.max = "1";
    ShotState ps;
    EXPECT_EQ(shot_step(popup, ps, view, 0).repaint_after_ms, 801);
    EXPECT_EQ(shot_step(popup, ps, view, 900).repaint_after_ms, 301);    // the pop-up at 1.2 s
    EXPECT_EQ(shot_step(popup, ps, view, 1300).show_popup, 5);
    EXPECT_EQ(shot_step(popup, ps, view, 2000).repaint_after_ms, 501);   // its click at 2.5 s
    view.popup_window_exists = true;
    EXPECT_TRUE(shot_step(popup, ps, view, 2600).click_popup);
    EXPECT_EQ(shot_step(popup, ps, view, 2700).repaint_after_ms, 301);   // the position logged at 3 s
    EXPECT_TRUE(shot_step(popup, ps, view, 3100).log_position);
    EXPECT_EQ(shot_step(popup, ps, view, 3200).repaint_after_ms, 301);   // the capture at 3.5 s
}

TEST(Shot, FolderOpensOnlyFromAllInboxes) {
    ShotEnv env;
    env.shot = "s.png", env.folder = "7";
    ShotState st;
    ShotView view;
    shot_step(env, st, view, 0);
    EXPECT_EQ(shot_step(env, st, view, 401).open_folder, 7);
    view.all_inboxes_shown = false;
    EXPECT_FALSE(shot_step(env, st, view, 500).open_folder.has_value());
}

}  // namespace
}  // namespace corvid
