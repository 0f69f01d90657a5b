// The frame's use of the tray and the autostart entry, with a recording
// desktop: the first frame's tray, autostart and start-hidden, a close that
// hides to a shown tray or else exits, the tray removed after the drafts are
// saved, and the tray kept in step with the unread count and do-not-disturb.
#include <gtest/gtest.h>

#include "headless.h"
#include "platform/desktop_signals.h"
#include "ui/app/desktop_port.h"
#include "ui/shell/frame.h"

namespace corvid {
namespace {

using namespace std::chrono_literals;

struct RecordingDesktop : DesktopPort {
    std::optional<std::string> create_tray(bool dnd) override {
        created.push_back(dnd);
        return shown ? std::nullopt : std::optional<std::string>("no watcher");
    }
    void update_tray(int64_t unread, bool dnd) override { updates.emplace_back(unread, dnd); }
    void remove_tray() override {
        ++removed;
        if (on_remove) on_remove();
    }
    bool tray_shown() override { return shown; }
    void window_hidden(bool h) override { hidden = h; }
    bool autostart_enabled() override { return autostart; }
    void set_autostart(bool on) override { autostart_set.push_back(on); }

    bool shown = true, hidden = false, autostart = false;
    std::vector<bool> created, autostart_set;
    std::vector<std::pair<int64_t, bool>> updates;
    int removed = 0;
    std::function<void()> on_remove;
};

struct DesktopFrame : test::Headless {
    RecordingDesktop desktop;
    void SetUp() override {
        Headless::SetUp();
        app.desktop = &desktop;
        MAIN_WINDOW.store(0x400001);
        TRAY_ACTION.store(0);
        (void)take_bring_forward();
    }
    void TearDown() override {
        MAIN_WINDOW.store(0);
        Headless::TearDown();
    }
    // A frame in which the window reports a close request.
    FrameOutput close_frame() {
        clock += 16ms;
        ImGui::GetIO().DisplaySize = size;
        ImGui::GetIO().DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        FrameInput in;
        in.now = clock;
        in.size = size;
        in.close_requested = true;
        const FrameOutput out = update_frame(app, state, in);
        ImGui::Render();
        return out;
    }
};

TEST_F(DesktopFrame, FirstFrameMakesTheTrayAndMatchesAutostart) {
    app.settings.dnd = true;
    app.settings.autostart = true;
    frame(t0);
    EXPECT_EQ(desktop.created, std::vector<bool>{true});
    EXPECT_EQ(desktop.autostart_set, std::vector<bool>{true});
    // The first frame always tells the tray the count.
    ASSERT_FALSE(desktop.updates.empty());
    EXPECT_EQ(desktop.updates.front().second, true);
    frame(t0 + 300ms);
    EXPECT_EQ(desktop.created.size(), 1u);
    EXPECT_EQ(desktop.autostart_set.size(), 1u);
}

TEST_F(DesktopFrame, AutostartLeftAloneWhenItMatches) {
    app.settings.autostart = false;
    desktop.autostart = false;
    frame(t0);
    EXPECT_TRUE(desktop.autostart_set.empty());
}

// The first frame of a start that asks to be hidden.
struct StartHidden : DesktopFrame {
    FrameOutput first(bool tray_shown, uint64_t window) {
        desktop.shown = tray_shown;
        MAIN_WINDOW.store(window);
        app.hide_at_start = true;
        return frame(t0);
    }
};

TEST_F(StartHidden, HiddenWithAShownTrayAndAWindow) {
    const FrameOutput out = first(true, 0x400001);
    EXPECT_TRUE(out.hide);
    EXPECT_TRUE(desktop.hidden);
    EXPECT_FALSE(out.close);
}

TEST_F(StartHidden, ShownWithoutATray) {
    EXPECT_FALSE(first(false, 0x400001).hide);
    EXPECT_FALSE(desktop.hidden);
}

TEST_F(StartHidden, ShownBeforeTheWindowIsKnown) { EXPECT_FALSE(first(true, 0).hide); }

TEST_F(StartHidden, AMailtoRequestShowsTheWindowAnyway) {
    app.pending_mailto = "mailto:a@b.test";
    const FrameOutput out = first(true, 0x400001);
    EXPECT_FALSE(out.hide);
    EXPECT_TRUE(out.raise);
}

TEST_F(DesktopFrame, CloseHidesToAShownTrayElseExits) {
    frame(t0);
    FrameOutput out = close_frame();
    EXPECT_TRUE(out.hide);
    EXPECT_FALSE(out.close);
    EXPECT_FALSE(app.exiting);
    EXPECT_TRUE(desktop.hidden);
    // The tray's Show brings it back.
    request_bring_forward();
    out = next_frame();
    EXPECT_TRUE(out.raise);
    EXPECT_FALSE(desktop.hidden);

    desktop.shown = false;  // the watcher went away
    out = close_frame();
    EXPECT_FALSE(out.hide);
    EXPECT_TRUE(out.close);
    EXPECT_TRUE(app.exiting);
}

TEST_F(DesktopFrame, CloseWithCloseToTrayOffExits) {
    app.settings.close_to_tray = false;
    frame(t0);
    const FrameOutput out = close_frame();
    EXPECT_TRUE(out.close);
    EXPECT_FALSE(out.hide);
}

TEST_F(DesktopFrame, ExitSavesDraftsBeforeTheTrayGoes) {
    frame(t0);
    Draft d;
    d.body = "words";
    app.push_compose_window(d);
    app.compose_windows[0].dirty = true;
    size_t saved_when_removed = 0;
    desktop.on_remove = [&] { saved_when_removed = engine->saved_drafts.size(); };
    TRAY_ACTION.store(4);
    const FrameOutput out = next_frame();
    EXPECT_TRUE(out.close);
    EXPECT_GE(desktop.removed, 1);
    EXPECT_EQ(saved_when_removed, 1u);
}

TEST_F(DesktopFrame, TrayFollowsUnreadAndDoNotDisturb) {
    frame(t0);
    desktop.updates.clear();
    app.unread_inbox = 3;
    next_frame();
    app.settings.dnd = true;
    next_frame();
    next_frame();  // nothing changed: no update
    EXPECT_EQ(desktop.updates, (std::vector<std::pair<int64_t, bool>>{{3, false}, {3, true}}));
}

TEST_F(DesktopFrame, DoNotDisturbTwiceBeforeAFrameSavesOnceUnchanged) {
    frame(t0);
    const int before = engine->settings_saved;
    DO_NOT_DISTURB.store(false);
    // The tray flipped it twice and left code 3 once (the later choice replaces the earlier).
    TRAY_ACTION.store(3);
    next_frame();
    EXPECT_EQ(engine->settings_saved, before + 1);
    EXPECT_FALSE(engine->saved_settings.back().dnd);
    EXPECT_FALSE(app.settings.dnd);
}

}  // namespace
}  // namespace corvid
