// The toolbar: where the reply group goes, what is enabled when, what Mark,
// Archive and Delete do, and the last-check hover text.
#include "ui/list/toolbar.h"

#include <gtest/gtest.h>

#include "f1_frames.h"
#include "mime/message_view.h"

namespace corvid {
namespace {

using test::F1Frames;

// The gap runs from c to the reader's left edge or to 800 points short of the right edge,
// whichever comes first: at right 1200 that is 400 - 300 = 100. A result under 10 becomes 10 (1000
// - 800 - 300 is -100), and one of 900 or more becomes 0, as with 1200 - 100 = 1100.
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
    // Exact comparison works because multiples of 1/32 have an exact float form.
    for (const auto &c : cases) EXPECT_EQ(reply_group_space(c.c, c.reader_start_x, c.right), c.want) << c.what;
    // The other side of the rounding: 398.02 * 32 is about 12736.6, which goes up to 12737 / 32,
    // while 398.01 * 32 is about 12736.3 and goes down to 398.
    EXPECT_EQ(reply_group_space(300, 698.02f, 1600), 398.03125f);
}

TEST(Toolbar, LastCheckText) {
    // The expected clock time depends on this zone: 1781007000 is 12:10 UTC.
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
    // A last_sync still at its default adds no time to the text.
    EXPECT_EQ(last_check_text(app), "F5");
    Account checked = never, older = never;
    checked.last_sync = 1781007000;  // 15:10 local
    older.last_sync = 1781000000;
    older.enabled = false;  // disabled accounts count too
    // The older time, 13:13 local, goes in first, so taking the first account with a time would
    // fail.
    app.sidebar_accounts.push_back(older);
    app.sidebar_accounts.push_back(checked);
    const bool english = is_english();
    set_english(true);
    EXPECT_EQ(last_check_text(app), "F5 \u00B7 last check 15:10");
    set_english(false);
    EXPECT_EQ(last_check_text(app), "F5 \u00B7 последна проверка 15:10");
    // The language is global state, so it is put back for the tests that follow.
    set_english(english);
}

struct ToolbarFrames : F1Frames {
    // Whether the toolbar's button with `label` was drawn enabled.
    bool enabled(std::string_view label) {
        const DrawnText *t = drawn.find(label);
        // A missing label fails the test even where the caller expects a disabled button; the null
        // check below then keeps the lookup from crashing.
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
        // All three are cleared so that no choice or open message carries over from the case
        // before.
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
        // Comparing the whole vector also fixes the number and order of the chevrons: the first
        // stays enabled in all three cases.
        EXPECT_EQ(chevrons, (std::vector<bool>{true, c.open, c.chosen})) << c.what;
    }
    app.checking_accounts = {f1.imap};
    next_frame();
    EXPECT_TRUE(drawn.contains("Checking\u2026"));
}

// One unread row among the chosen makes Mark ask for seen 1; otherwise it asks for seen 0. The
// request carries all the chosen ids in their order, including those already read or not in the
// list.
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
        // back() on an empty vector is undefined, so a click that recorded nothing must stop the
        // test here.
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
    // Two of the eight rows are gone without waiting for an answer from the engine.
    EXPECT_EQ(app.rows.size(), 6u);
    for (const auto &r : app.rows) EXPECT_TRUE(r.id != a && r.id != b);
    EXPECT_EQ(app.selection, (std::vector<int64_t>{a, b}));  // selection and reader are left alone
    const int64_t statement = id_of("Monthly statement");
    // Archive left a and b selected, so the selection is replaced before Delete acts on it.
    app.selection = {statement};
    next_frame();
    // The last argument holds Shift, which turns the delete into a permanent one.
    click(centre_of("Delete"), false, true);
    ASSERT_EQ(engine->deleted.size(), 1u);
    EXPECT_EQ(engine->deleted[0], std::vector<int64_t>{statement});
    EXPECT_EQ(engine->deleted_permanently, std::vector<bool>{true});
}

}  // namespace
}  // namespace corvid
