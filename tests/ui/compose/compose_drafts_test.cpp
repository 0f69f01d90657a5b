// The compose windows' drafts as the App keeps them: titles, the 5-second
// autosave and saving at exit, against a recording engine double.
#include <gtest/gtest.h>

#include "base/text.h"
#include "recording_engine.h"
#include "ui/compose/compose_drafts.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::RecordingEngine;

struct ComposeDraftsFixture : ::testing::Test {
    RecordingEngine *engine = nullptr;
    // recording_app sets engine through the reference. Members are initialised in the order they
    // are declared, so engine must stay above app, or its nullptr would wipe the pointer out
    // again.
    App app = test::recording_app(engine);
    // The language is shared by the whole process, so it is noted before SetUp changes it and put
    // back after each test.
    bool was_english = is_english();
    void SetUp() override { set_english(true); }
    void TearDown() override { set_english(was_english); }
};

TEST_F(ComposeDraftsFixture, ComposeTitles) {
    Draft d;
    d.subject = "   ";
    EXPECT_EQ(compose_title(d), "[no subject] - New message");
    d.subject = " Hi ";
    EXPECT_EQ(compose_title(d), " Hi  - New message");  // untrimmed when not blank
    set_english(false);
    d.subject = "";
    EXPECT_EQ(compose_title(d), "[без тема] - Ново писмо");
}

TEST_F(ComposeDraftsFixture, DirtyWindowIsSavedAfterFiveSecondsAndRetriedAfterAFailure) {
    const auto t0 = UiClock::now();
    Draft d;
    d.subject = "Offer";
    app.push_compose_window(d);
    ComposeWindow &w = app.compose_windows[0];
    w.last_save = t0;
    w.dirty = true;
    // Cleared so that the check after the save shows that the save set it.
    app.counts_dirty = false;
    // The result tells whether the window still waits for a save. Exactly 5 s is not enough; 5001
    // ms is.
    EXPECT_TRUE(autosave_compose(app, w, t0 + 4s));
    EXPECT_TRUE(autosave_compose(app, w, t0 + 5s));
    EXPECT_TRUE(engine->saved_drafts.empty());
    EXPECT_FALSE(autosave_compose(app, w, t0 + 5001ms));
    EXPECT_EQ(engine->saved_drafts.size(), 1u);
    EXPECT_TRUE(app.counts_dirty);
    w.dirty = true;
    engine->save_fails = true;
    // 5099 ms after the last save a try is due. Its failure also restarts the wait: 12 s is too
    // early, and 15.2 s is 5.1 s later and saves.
    EXPECT_TRUE(autosave_compose(app, w, t0 + 10100ms));  // failed: still dirty, next try 5 s later
    EXPECT_TRUE(autosave_compose(app, w, t0 + 12s));
    engine->save_fails = false;
    EXPECT_FALSE(autosave_compose(app, w, t0 + 15200ms));
    EXPECT_EQ(engine->saved_drafts.size(), 2u);
    w.dirty = true;
    w.closed = true;  // a closed window is not saved by the timer
    EXPECT_FALSE(autosave_compose(app, w, t0 + 30s));
    drop_closed_compose(app);
    EXPECT_TRUE(app.compose_windows.empty());
}

TEST_F(ComposeDraftsFixture, ExitSavesOnlyDirtyWindowsWithContent) {
    Draft empty, filled, copies_only;
    filled.body = "text";
    copies_only.cc = "a@b.bg";
    copies_only.bcc = "c@d.bg";
    app.push_compose_window(empty);
    app.push_compose_window(filled);
    app.push_compose_window(filled);
    app.push_compose_window(copies_only);
    // Window 0 is dirty but empty, window 2 has text but is not dirty, and window 3 has only copy
    // recipients, which do not count as content. That leaves window 1.
    app.compose_windows[0].dirty = app.compose_windows[1].dirty = app.compose_windows[3].dirty = true;
    save_all_compose(app, UiClock::now());
    ASSERT_EQ(engine->saved_drafts.size(), 1u);
    EXPECT_EQ(engine->saved_drafts[0].body, "text");
}

}  // namespace
}  // namespace corvid
