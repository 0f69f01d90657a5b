// Whole frames of the main window run headless in a toolkit context without
// a renderer: the notice of a check without accounts, Exit from the main
// menu saving open drafts on the next frame, and the order of outside
// requests taken by the frame.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include "platform/desktop_signals.h"
#include "headless.h"
#include "ui/shell/frame.h"
#include "ui/shell/main_menu.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::RecordingEngine;

using test::Headless;

TEST_F(Headless, ExitFromTheMenuSavesOpenDraftsOnTheNextFrameThenCloses) {
    frame(t0);
    Draft d;
    d.body = "unsaved words";
    app.push_compose_window(d);
    app.compose_windows[0].dirty = true;
    MenuServices services;
    ASSERT_TRUE(run_menu_item(app, MenuItem::Exit, services));
    const FrameOutput out = frame(t0 + 10ms);
    EXPECT_TRUE(out.close);
    ASSERT_EQ(engine->saved_drafts.size(), 1u);
    EXPECT_EQ(engine->saved_drafts[0].body, "unsaved words");
}

TEST_F(Headless, TrayThenPopUpThenNoticesInOneFrame) {
    // An hour after the system clock: a notice stamped by any clock but the frame's goes at once.
    const auto start = t0 + 1h;
    frame(start);
    TRAY_ACTION = 2;
    POPUP_OPEN_ID = 11;
    engine->queued.push_back(event::Info{"checked"});
    const FrameOutput out = frame(start + 20ms);
    EXPECT_EQ(TRAY_ACTION.load(), 0);
    EXPECT_EQ(POPUP_OPEN_ID.load(), 0);
    EXPECT_EQ(engine->checks, 1);
    EXPECT_EQ(app.selected, 11);
    EXPECT_TRUE(out.raise);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(out.repaint_after_ms > 0 && out.repaint_after_ms <= 500, true);
    // Taken once: the next frame does nothing more.
    frame(start + 40ms);
    EXPECT_EQ(engine->checks, 1);
    // Four seconds on the frames' clock, however busy the machine.
    frame(start + 3900ms);
    EXPECT_EQ(app.toasts.size(), 1u);
    frame(start + 4100ms);
    EXPECT_TRUE(app.toasts.empty());
}

// Ctrl+N still down over frames worth 0.7 s, as after one slow frame that
// opened the window before the key's release came: one compose window.
TEST_F(Headless, CtrlNHeldOverFramesOpensOneComposeWindow) {
    frame(t0);
    set_keys(true, false);
    set_key(SDL_SCANCODE_N, true);
    for (int i = 0; i < 40; ++i) next_frame();
    set_key(SDL_SCANCODE_N, false);
    set_keys(false, false);
    next_frame();
    EXPECT_EQ(app.compose_windows.size(), 1u);
}

TEST_F(Headless, AnIdleFrameAsksForNoRepaint) {
    frame(t0);
    frame(t0 + 300ms);  // the reloads of the first frame are served
    const FrameOutput out = frame(t0 + 900ms);
    EXPECT_EQ(out.repaint_after_ms, 0);
}

}  // namespace
}  // namespace corvid
