// The shared widgets as the drawn-text log sees them: labels, icons,
// rectangles, colours and the enabled state.
#include <gtest/gtest.h>

#include "ui/kit/drawn_text.h"
#include "ui/kit/menus.h"
#include "ui/kit/theme.h"

namespace corvid {
namespace {

// Each test gets its own toolkit context and log. `log` must stay declared before `use`, which is
// built from it. CreateContext makes the new context current only when none is, so TearDown has to
// destroy this one or the next test's SetUp would configure the wrong context.
struct Widgets : ::testing::Test {
    ImGuiContext *ctx = ImGui::CreateContext();
    DrawnTextLog log;
    ScopedDrawnTextLog use{log};
    void SetUp() override {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs; the pixels themselves
        // are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ImGuiStyle &style = ImGui::GetStyle();
        ThemeState theme;
        apply_theme(style, theme, true, 1.0f);
    }
    void TearDown() override { ImGui::DestroyContext(ctx); }
    template <class Body>
    void frame(Body body) {
        // Emptied first, so after the call the log holds this frame alone and `all(...)` counts
        // are per frame.
        log.clear();
        ImGui::GetIO().DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(100, 400));
        ImGui::Begin("w");
        body();
        ImGui::End();
        ImGui::Render();
    }
};

TEST_F(Widgets, EachWidgetRecordsItselfOnce) {
    frame([] {
        icon_button("reply", 0xE97A, "Reply", true);
        // With an empty label there is no text to search for, so this button is looked up by its
        // icon below.
        icon_button("sort", 0xE8CB, "", false);
        show_menu_entry(0xE72C, "Check all accounts", "F5", true);
        show_menu_entry(0xE8FB, "Mark folder as read", "", false);
        split_button("new", 0xE710, "New");
        text_button("retry", "Retry", true);
        const Rgba red = kErrorRed;
        text_label("%s%n", nullptr, 0, &red);
    });
    const Palette &p = palette(true);
    const DrawnText *reply = log.find("Reply");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->widget && reply->enabled);
    EXPECT_EQ(reply->icon, 0xE97Au);
    EXPECT_EQ(reply->colour, p.text);
    EXPECT_GE(reply->max.y - reply->min.y, 28);
    const DrawnText *sort = log.find_icon(0xE8CB);
    ASSERT_TRUE(sort);
    EXPECT_FALSE(sort->enabled);
    EXPECT_EQ(sort->colour, p.icon_disabled);
    const DrawnText *check = log.find("Check all accounts");
    ASSERT_TRUE(check);
    // At least 220 points wide even in a 100-point window, 26 high.
    EXPECT_GE(check->max.x - check->min.x, 220);
    EXPECT_EQ(check->max.y - check->min.y, 26);
    const DrawnText *hint = log.find("F5");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->colour, p.muted);
    // The shortcut hint is right-aligned: it ends 10 points inside the entry's right edge, give or
    // take half a point.
    EXPECT_NEAR(hint->max.x, check->max.x - 10, 0.5);
    const DrawnText *mark = log.find("Mark folder as read");
    ASSERT_TRUE(mark);
    EXPECT_FALSE(mark->enabled);
    EXPECT_EQ(mark->colour, p.menu_disabled);
    const DrawnText *split = log.find("New");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->max.y - split->min.y, 28);
    EXPECT_TRUE(log.find("Retry") && log.find("Retry")->widget);
    // A text that looks like a format string is drawn as it is.
    const DrawnText *odd = log.find("%s%n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->colour, kErrorRed);
    // Label and icon share one entry; a widget that logged them separately, or twice, would break
    // lookups that expect a single match.
    EXPECT_EQ(log.all("Reply").size(), 1u);
}

TEST_F(Widgets, AnEmptySplitButtonIsSixtySixWide) {
    frame([] { split_button("blank", 0xE710, ""); });
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].max.x - log.entries[0].min.x, 66);
}

TEST_F(Widgets, NothingIsRecordedWithoutALog) {
    // Replaces the log that `use` installed. `frame` still clears the member directly, so an entry
    // found afterwards could only come from the button writing to a log that is no longer
    // installed.
    install_drawn_text_log(nullptr);
    frame([] { icon_button("x", 0xE97A, "Reply", true); });
    EXPECT_TRUE(log.entries.empty());
}

}  // namespace
}  // namespace corvid
