// The View and Mail menus, the text-size steps, the snooze presets at a fixed
// present, and the Category, Priority and Snooze menus on shown rows.
#include "ui/list/view_menus.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/local_time.h"
#include "f1_frames.h"

namespace corvid {
namespace {

using test::F1Frames;

TEST(ViewMenu, TextSizeStepsInThirtyTwoBitFloats) {
    float up = 1.0f;
    std::vector<float> steps;
    while (up < 1.6f) steps.push_back(up = larger_text(up));
    EXPECT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps.back(), 1.6f);
    EXPECT_EQ(larger_text(1.6f), 1.6f);
    EXPECT_EQ(smaller_text(smaller_text(1.0f)), 0.8f);
    EXPECT_EQ(smaller_text(0.8f), 0.8f);
    EXPECT_FLOAT_EQ(steps[2], 1.3f);
}

struct PresetCase {
    const char *what;
    const char *tz;
    int64_t y;
    int m, d, hh, mm;
    std::vector<std::string> labels;
    std::vector<int64_t> eight_oclock_days;  // the local dates of the 08:00 presets
};

TEST(SnoozeMenu, PresetsAtAFixedPresent) {
    const bool english = is_english();
    set_english(true);
    const std::vector<std::string> all = {"In 1 hour", "In 3 hours", "Tomorrow 08:00", "Monday 08:00"};
    const PresetCase cases[] = {
        // Sunday 14 June 2026: Monday is the next day.
        {"Sunday", test::kTzEast, 2026, 6, 14, 10, 0, all, {days_from_civil(2026, 6, 15), days_from_civil(2026, 6, 15)}},
        // Monday 15 June: a week later.
        {"Monday", test::kTzEast, 2026, 6, 15, 10, 0, all, {days_from_civil(2026, 6, 16), days_from_civil(2026, 6, 22)}},
        // Late in the evening west of Greenwich, where the UTC date is already tomorrow.
        {"late evening", test::kTzWest, 2026, 6, 15, 23, 30, all,
         {days_from_civil(2026, 6, 16), days_from_civil(2026, 6, 22)}},
        // Clocks jump from 08:00 to 09:00 on Wednesday 10 June: no such 08:00.
        {"a jump at 08:00", "STD-2DST,M6.2.3/8,M10.5.0", 2026, 6, 9, 10, 0,
         {"In 1 hour", "In 3 hours", "Monday 08:00"}, {days_from_civil(2026, 6, 15)}},
        // Clocks go back from 09:00 to 08:00 that Wednesday: 08:00 happens twice.
        {"08:00 twice", "STD-2DST,M3.5.0,M6.2.3/9", 2026, 6, 9, 10, 0, {"In 1 hour", "In 3 hours", "Monday 08:00"},
         {days_from_civil(2026, 6, 15)}},
    };
    for (const PresetCase &c : cases) {
        test::ScopedTz tz(c.tz);
        refresh_time_zone();
        const auto now = from_local(c.y, c.m, c.d, c.hh, c.mm, 0);
        ASSERT_TRUE(now.has_value()) << c.what;
        const auto presets = snooze_presets(*now);
        std::vector<std::string> labels;
        for (const auto &p : presets) labels.push_back(p.label);
        EXPECT_EQ(labels, c.labels) << c.what;
        ASSERT_GE(presets.size(), 2u);
        EXPECT_EQ(presets[0].until, *now + 3600) << c.what;
        EXPECT_EQ(presets[1].until, *now + 10800) << c.what;
        for (size_t i = 2; i < presets.size(); ++i) {
            const auto l = to_local(presets[i].until);
            ASSERT_TRUE(l.has_value());
            EXPECT_EQ(l->days, c.eight_oclock_days[i - 2]) << c.what << ": " << presets[i].label;
            EXPECT_EQ(l->hour * 60 + l->minute, 8 * 60) << c.what;
        }
    }
    set_english(english);
}

// Frames that draw one menu body in a window of its own, with the pointer set by the test.
struct MenuFrames : F1Frames {
    std::function<void()> body;
    void menu_frame() {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = size;
        io.DeltaTime = 1.f / 60;
        drawn.clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 600));
        ImGui::Begin("##menu-body");
        body();
        ImGui::End();
        ImGui::Render();
    }
    void click_entry(std::string_view label) {
        menu_frame();
        const DrawnText *t = drawn.find(label);
        ASSERT_NE(t, nullptr) << label;
        move_to(ImVec2((t->min.x + t->max.x) / 2, (t->min.y + t->max.y) / 2));
        menu_frame();
        set_button(0, true);
        menu_frame();
        set_button(0, false);
        menu_frame();
    }
};

TEST_F(MenuFrames, SnoozeTakesTheRowsOffAtOnceCategoryDoesNot) {
    const std::vector<int64_t> ids = {id_of("Holiday plan"), id_of("Books due next week")};
    const size_t before = app.rows.size();
    body = [&] { show_category_menu(app, ids); };
    menu_frame();
    for (const char *name : {"None", "Red", "Orange", "Yellow", "Green", "Blue", "Purple"})
        EXPECT_TRUE(drawn.contains(std::string("\u25CF  ") + name)) << name;
    EXPECT_EQ(drawn.find("\u25CF  None")->colour, palette(true).muted);
    EXPECT_EQ(drawn.find("\u25CF  Blue")->colour, rgb(0x3A8DDE));
    click_entry("\u25CF  Blue");
    ASSERT_EQ(engine->columns.size(), 1u);
    EXPECT_EQ(engine->columns[0].column, "category");
    EXPECT_EQ(engine->columns[0].value, 5);
    EXPECT_EQ(engine->columns[0].ids, ids);
    EXPECT_EQ(app.rows.size(), before);

    body = [&] { show_priority_menu(app, ids); };
    click_entry("Low");
    EXPECT_EQ(engine->columns.back().column, "priority");
    EXPECT_EQ(engine->columns.back().value, 5);

    body = [&] { show_snooze_menu(app, app.rows, ids); };
    click_entry("In 3 hours");
    EXPECT_EQ(engine->columns.back().column, "snooze_until");
    EXPECT_EQ(engine->columns.back().value, wall + 10800);
    EXPECT_EQ(app.rows.size(), before - 2);
    for (const auto &r : app.rows) EXPECT_TRUE(r.id != ids[0] && r.id != ids[1]);
}

TEST_F(F1Frames, ViewAndMailMenusThroughTheMainMenu) {
    start();
    // The submenu rows draw themselves; they are found by moving down from
    // "AI assistant" until the submenu's first entry shows.
    const auto open_submenu = [&](const char *first_entry) {
        click(ImVec2(23, 18));
        next_frame();
        const DrawnText *ai = drawn.find("AI assistant");
        ASSERT_NE(ai, nullptr);
        for (float y = ai->max.y + 2; y < ai->max.y + 120 && !drawn.contains(first_entry); y += 3) {
            move_to(ImVec2(ai->min.x + 40, y));
            next_frame();
            next_frame();
        }
        ASSERT_TRUE(drawn.contains(first_entry)) << first_entry;
        // Into the submenu along the same row, so it stays open.
        const DrawnText *entry = drawn.find(first_entry);
        move_to(ImVec2(entry->min.x + 20, ImGui::GetIO().MousePos.y));
        next_frame();
        next_frame();
    };
    open_submenu("Light theme");
    EXPECT_TRUE(drawn.contains("Light theme"));
    EXPECT_TRUE(drawn.contains("Show sender pane"));
    click(centre_of("Larger text"));
    ASSERT_FALSE(engine->saved_settings.empty());
    EXPECT_EQ(engine->saved_settings.back().font_scale, 1.1f);
    const FrameOutput out = next_frame();
    EXPECT_TRUE(out.zoom_changed);  // the window rebuilds its fonts before the next frame
    EXPECT_EQ(state.theme.zoom, 1.1f);

    app.settings.font_scale = 1.6f;
    open_submenu("Light theme");
    ASSERT_NE(drawn.find("Larger text"), nullptr);
    EXPECT_FALSE(drawn.find("Larger text")->enabled);
    EXPECT_TRUE(drawn.find("Smaller text")->enabled);
    click(centre_of("Light theme"));
    EXPECT_FALSE(app.settings.dark);
    EXPECT_FALSE(engine->saved_settings.back().dark);

    open_submenu("Check all accounts");
    EXPECT_TRUE(drawn.find("Mark folder as read")->enabled);
    EXPECT_TRUE(drawn.contains("Go online"));
    click(centre_of("Outbox"));
    EXPECT_EQ(app.list_filter.kind, ListFilter::Kind::Outbox);
    open_submenu("Check all accounts");
    EXPECT_FALSE(drawn.find("Mark folder as read")->enabled);
}

}  // namespace
}  // namespace corvid
