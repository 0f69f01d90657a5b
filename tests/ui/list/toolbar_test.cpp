// The toolbar: where the reply group goes, what is enabled when, what Mark,
// Archive and Delete do, and the last-check hover text.
#include "ui/list/toolbar.h"

#include <gtest/gtest.h>

#include "f1_frames.h"
#include "mime/message_view.h"

namespace corvid {
namespace {

using test::F1Frames;

TEST(Toolbar, ReplyGroupSpace) {
    const struct {
        const char *what;
        float c, reader_start_x, right;
        float want;
    } cases[] = {
        {"at the reader's left edge", 300, 698, 1600, 398},
        {"rounded to 1/32 point", 300, 698.01f, 1600, 398},
        {"narrow: 800 points kept to the right", 300, 698, 1200, 100},
        {"too narrow: 10 after the Refresh group", 300, 698, 1000, 10},
        {"900 points or more: none", 100, 1200, 2400, 0},
        {"first frame, nothing measured yet", 300, 0, 1356, 10},
    };
    for (const auto &c : cases) EXPECT_EQ(reply_group_space(c.c, c.reader_start_x, c.right), c.want) << c.what;
    EXPECT_EQ(reply_group_space(300, 698.02f, 1600), 398.03125f);
}

TEST(Toolbar, PlanKeepsTheRuleThenMovesTheGroupLeftThenShowsIconsFromTheRight) {
    // New and Refresh take 212 points before the reply group; every button
    // of the group is 100 points with its label and 34 without, so the group
    // takes 941 points with every label (chevrons, separator and gaps
    // included) and 413 with none.
    ToolbarWidths w;
    w.lead = 100;
    w.refresh = {90, 34};
    for (auto &g : w.group) g = {100, 34};
    ToolbarWidths spinning = w, narrow = w;
    spinning.spinner = true;
    for (auto &g : narrow.group) g = {60, 34};  // 621 points with every label
    const struct {
        const char *what;
        const ToolbarWidths &widths;
        float reader_start_x, right;
        ToolbarPlan want;
    } cases[] = {
        {"everything fits: the reply group at the reader's edge", w, 300, 1400, {88, 0, 8}},
        {"the rule's own move left for 800 points", narrow, 900, 1500, {488, 0, 8}},
        {"the group moves left until its labels fit", w, 300, 1200, {47, 0, 8}},
        {"exactly fitting", w, 300, 1241, {88, 0, 8}},
        {"the spinner's room moves the group", spinning, 300, 1241, {58, 0, 8}},
        {"then Delete shows its icon alone", w, 300, 1100, {13, 1, 8}},
        {"then Move too", w, 300, 1100 - 66, {13, 2, 8}},
        {"Refresh is the last to lose its label", w, 300, 156 + 10 + 413, {10, 9, 8}},
        {"not even the icons fit: the buttons from the right are left out", w, 300, 500, {10, 9, 6}},
        {"a space of 900 points or more is none", w, 1500, 2400, {0, 0, 8}},
    };
    for (const auto &c : cases) {
        const ToolbarPlan got = plan_toolbar(c.widths, 0, c.reader_start_x, c.right);
        EXPECT_EQ(got, c.want) << c.what << ": got space " << got.space << ", " << got.icon_only << " icons, "
                               << got.shown << " shown";
    }
}

TEST(Toolbar, LastCheckText) {
    test::ScopedTz tz(test::kTzEast);
    test::RecordingEngine *engine = nullptr;
    App app = test::recording_app(engine);
    EXPECT_EQ(last_check_text(app), "F5");
    Account local;
    local.kind = AccountKind::Local;
    local.last_sync = 1781000000;
    app.sidebar_accounts = {local};
    EXPECT_EQ(last_check_text(app), "F5");  // the local account never counts
    Account never;
    never.kind = AccountKind::Imap;
    app.sidebar_accounts.push_back(never);
    EXPECT_EQ(last_check_text(app), "F5");
    Account checked = never, older = never;
    checked.last_sync = 1781007000;  // 15:10 local
    older.last_sync = 1781000000;
    older.enabled = false;  // disabled accounts count too
    app.sidebar_accounts.push_back(older);
    app.sidebar_accounts.push_back(checked);
    const bool english = is_english();
    set_english(true);
    EXPECT_EQ(last_check_text(app), "F5 \u00B7 last check 15:10");
    set_english(false);
    EXPECT_EQ(last_check_text(app), "F5 \u00B7 последна проверка 15:10");
    set_english(english);
}

struct ToolbarFrames : F1Frames {
    // Whether the toolbar's button with `label` was drawn enabled.
    bool enabled(std::string_view label) {
        const DrawnText *t = drawn.find(label);
        EXPECT_NE(t, nullptr) << label;
        return t && t->enabled;
    }
};

TEST_F(ToolbarFrames, EnableStatesFollowTheChosenMessagesAndTheOpenMessage) {
    const struct {
        const char *what;
        bool chosen, multi, open;
    } cases[] = {
        {"nothing chosen", false, false, false},
        {"a multi-selection, no message open", true, true, false},
        {"one message open", true, false, true},
    };
    for (const auto &c : cases) {
        app.selection.clear();
        app.selected.reset();
        app.reader_view.reset();
        if (c.multi) app.selection = {app.rows[1].id, app.rows[2].id};
        if (c.chosen && !c.multi) app.selected = app.rows[1].id;
        if (c.open) app.reader_view = std::make_unique<MessageView>();
        next_frame();
        for (const char *reply : {"Reply", "Reply all", "Forward"}) EXPECT_EQ(enabled(reply), c.open) << c.what;
        for (const char *act : {"Mark", "Archive", "Snooze", "Move", "Delete"})
            EXPECT_EQ(enabled(act), c.chosen) << c.what << ": " << act;
        EXPECT_TRUE(enabled("New") && enabled("Refresh")) << c.what;
        // The chevrons of Forward and Mark follow their buttons.
        std::vector<bool> chevrons;
        for (const DrawnText &t : drawn.entries)
            if (t.widget && t.icon == 0xE70D && t.text.empty()) chevrons.push_back(t.enabled);
        EXPECT_EQ(chevrons, (std::vector<bool>{true, c.open, c.chosen})) << c.what;
    }
    app.checking_accounts = {f1.imap};
    next_frame();
    EXPECT_TRUE(drawn.contains("Checking\u2026"));
}

TEST_F(ToolbarFrames, MarkFollowsAnyUnreadChosenRow) {
    const int64_t unread = id_of("Budget for the spring fair"), read = id_of("Holiday plan");
    const struct {
        std::vector<int64_t> chosen;
        const char *want;
    } cases[] = {
        {{read, unread}, "seen 1"},
        {{read}, "seen 0"},
        {{read, 999999}, "seen 0"},  // an id not in the list counts as read
    };
    start();
    for (const auto &c : cases) {
        app.selection = c.chosen;
        click(centre_of("Mark"));
        std::string want = c.want;
        for (int64_t id : c.chosen) want += " " + std::to_string(id);
        ASSERT_FALSE(engine->flags.empty());
        EXPECT_EQ(engine->flags.back(), want);
    }
}

TEST_F(ToolbarFrames, ArchiveTakesTheRowsOffAtOnceAndDeleteUsesShift) {
    const int64_t a = id_of("Holiday plan"), b = id_of("Books due next week");
    app.selection = {a, b};
    start();
    click(centre_of("Archive"));
    ASSERT_EQ(engine->archived.size(), 1u);
    EXPECT_EQ(engine->archived[0], (std::vector<int64_t>{a, b}));
    EXPECT_EQ(app.rows.size(), 6u);
    for (const auto &r : app.rows) EXPECT_TRUE(r.id != a && r.id != b);
    EXPECT_EQ(app.selection, (std::vector<int64_t>{a, b}));  // selection and reader are left alone
    const int64_t statement = id_of("Monthly statement");
    app.selection = {statement};
    next_frame();
    click(centre_of("Delete"), false, true);
    ASSERT_EQ(engine->deleted.size(), 1u);
    EXPECT_EQ(engine->deleted[0], std::vector<int64_t>{statement});
    EXPECT_EQ(engine->deleted_permanently, std::vector<bool>{true});
}

// The toolbar with the system's fonts in the window sizes where its labels
// are widest for the room: Bulgarian in the default window, and windows the
// zoom of 1.6 makes 850 x 525 points (or the narrowest window, 760 pixels).
struct ToolbarFits : ToolbarFrames {
    bool was_english = is_english();
    void SetUp() override {
        ToolbarFrames::SetUp();
        load_real_fonts();
    }
    void TearDown() override {
        set_english(was_english);
        ToolbarFrames::TearDown();
    }
    // The toolbar's buttons and chevrons drawn in the last frame.
    std::vector<const DrawnText *> toolbar_widgets() {
        std::vector<const DrawnText *> out;
        for (const DrawnText &t : drawn.entries)
            if (t.widget && t.max.y <= 76) out.push_back(&t);
        return out;
    }
};

constexpr char32_t kDeleteIcon = 0xE74D, kMoveIcon = 0xE8DE;

TEST_F(ToolbarFits, EveryButtonLiesInsideTheWindowAndLabelsGiveWayFromTheRight) {
    const struct {
        const char *what;
        bool english;
        ImVec2 size;
        bool every_label;
    } cases[] = {
        {"Bulgarian, 1360 x 840", false, {1360, 840}, true},
        {"English, 1360 x 840", true, {1360, 840}, true},
        {"English, zoom 1.6", true, {850, 525}, false},
        {"Bulgarian, zoom 1.6", false, {850, 525}, false},
        {"Bulgarian, the narrowest window at zoom 1.6", false, {475, 525}, false},
    };
    const std::vector<std::string> english = {"New", "Refresh", "Reply", "Reply all", "Forward",
                                              "Mark", "Archive", "Snooze", "Move", "Delete"};
    const std::vector<std::string> bulgarian = {"Ново", "Обнови", "Отговор", "До всички", "Препрати",
                                                "Маркирай", "Архив", "Отложи", "Премести", "Изтрий"};
    app.selected = id_of("Holiday plan");
    for (const auto &c : cases) {
        set_english(c.english);
        size = c.size;
        start();
        const auto widgets = toolbar_widgets();
        ASSERT_GE(widgets.size(), 5u) << c.what;
        for (size_t i = 0; i < widgets.size(); ++i) {
            EXPECT_GE(widgets[i]->min.x, 0) << c.what << ": " << widgets[i]->text;
            EXPECT_LE(widgets[i]->max.x, c.size.x - 4) << c.what << ": " << widgets[i]->text;
            if (i > 0) {
                EXPECT_LE(widgets[i - 1]->max.x, widgets[i]->min.x) << c.what << ": " << widgets[i]->text;
            }
        }
        std::vector<std::string> labels;
        for (const DrawnText *t : widgets)
            if (!t->text.empty()) labels.push_back(t->text);
        const auto &all = c.english ? english : bulgarian;
        if (c.every_label) {
            EXPECT_EQ(labels, all) << c.what;
            continue;
        }
        // The labels kept are the first ones; Delete shows its icon alone.
        ASSERT_LT(labels.size(), all.size()) << c.what;
        EXPECT_EQ(labels, std::vector<std::string>(all.begin(), all.begin() + labels.size())) << c.what;
        if (c.size.x > 800) {
            const DrawnText *del = drawn.find_icon(kDeleteIcon);
            ASSERT_NE(del, nullptr) << c.what;
            EXPECT_EQ(del->text, "") << c.what;
        }
    }
}

TEST_F(ToolbarFits, AnIconAloneShowsItsLabelAsHoverTextAndMoveOpensInsideTheWindow) {
    size = ImVec2(850, 525);
    app.selected = id_of("Holiday plan");
    start();
    const DrawnText *del = drawn.find_icon(kDeleteIcon);
    ASSERT_TRUE(del && del->text.empty());
    move_to(ImVec2((del->min.x + del->max.x) / 2, (del->min.y + del->max.y) / 2));
    for (int i = 0; i < 60 && !drawn.contains("Delete"); ++i) next_frame();
    const DrawnText *label = drawn.find("Delete");
    ASSERT_NE(label, nullptr) << "no hover text";
    EXPECT_TRUE(drawn.contains("Delete  (Shift+Delete \u2014 permanently)"));
    EXPECT_FALSE(label->widget) << "a hover text, not a button of the row";

    // The Move menu under its opener, moved left so that it ends inside the window.
    const DrawnText *move = drawn.find_icon(kMoveIcon);
    ASSERT_NE(move, nullptr);
    click(ImVec2((move->min.x + move->max.x) / 2, (move->min.y + move->max.y) / 2));
    next_frame();
    next_frame();
    const DrawnText *folder = drawn.find("Projects");
    ASSERT_NE(folder, nullptr) << "the Move menu did not open";
    float right = 0;
    for (const DrawnText &t : drawn.entries)
        if (t.min.y > move->max.y - 1 && t.min.x > move->min.x - 400) right = std::max(right, t.max.x);
    EXPECT_LE(right, size.x);
    EXPECT_GT(folder->min.x, 0);
}

}  // namespace
}  // namespace corvid
