// Dragging files out onto the test's XDND target on a private Xvfb screen,
// with the pointer driven by xdotool as a user's hand would.
#include "platform/drag_out.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>

#include "platform/instance.h"
#include "support/fake_agent.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_peer.h"
#include "support/xvfb.h"

// Last: Xlib's macros (None, Bool...) would break the headers above.
#include "platform/x11_api.h"

namespace fs = std::filesystem;

namespace corvid {
namespace {

using test::wait_until;
using test::XdndTarget;

TEST(FileUriList, EveryByteOutsideThePlainSetEscaped) {
    EXPECT_EQ(file_uri_list({"/tmp/a.txt", "/tmp/b c.pdf"}), "file:///tmp/a.txt\r\nfile:///tmp/b%20c.pdf\r\n");
    EXPECT_EQ(file_uri_list({"/x/100%#?&+.eml"}), "file:///x/100%25%23%3F%26%2B.eml\r\n");
    EXPECT_EQ(file_uri_list({"/д/~_-"}), "file:///%D0%B4/~_-\r\n");
    EXPECT_EQ(file_uri_list({"/line\nbreak"}), "file:///line%0Abreak\r\n");
    EXPECT_EQ(file_uri_list({}), "");
}

class DragOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        test::write_file(dir / "one.pdf", "1");
        test::write_file(dir / "two words.eml", "2");
        files = {dir / "one.pdf", dir / "missing.txt", dir / "two words.eml"};
    }
    // Starts a drag from (20, 20) with the button down, as a press on an
    // attachment would; the drag's outcome and its log lines come back.
    std::future<bool> start_drag() {
        EXPECT_EQ(xvfb.run("xdotool mousemove 20 20 mousedown 1"), 0);
        return std::async(std::launch::async, [this] {
            return drag_files_out(files, [this](std::string_view line) {
                std::lock_guard lock(mutex);
                log.emplace_back(line);
            });
        });
    }
    // Waits until the drag owns the drop selection (it grabs the pointer then).
    bool dragging() {
        XDisplay x;
        const Atom selection = x.api().InternAtom(x.get(), "XdndSelection", False);
        return wait_until([&] { return x.api().GetSelectionOwner(x.get(), selection) != None; });
    }
    // Drags onto `target` with the xdotool `moves`, does `before_release`
    // once the target has seen the pointer, then lets go; the drag's outcome.
    bool drag_over(XdndTarget &target, const std::string &moves, const std::function<void()> &before_release = {}) {
        EXPECT_TRUE(wait_until([&] { return target.shown(); }));
        auto outcome = start_drag();
        EXPECT_TRUE(dragging());
        EXPECT_EQ(xvfb.run("xdotool " + moves), 0);
        EXPECT_TRUE(wait_until([&] { return target.positions() > 0; }));
        if (before_release) before_release();
        EXPECT_EQ(xvfb.run("xdotool mouseup 1"), 0);
        return outcome.get();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        return log;
    }

    test::Xvfb xvfb{"640x480x24"};
    test::TempDir dir;
    std::vector<fs::path> files;
    std::mutex mutex;
    std::vector<std::string> log;
};

TEST_F(DragOnScreen, AnAcceptingTargetGetsTheFiles) {
    XdndTarget target(true, {300, 200, 200, 150});
    EXPECT_TRUE(drag_over(target, "mousemove 350 260 mousemove 400 275"));
    EXPECT_EQ(target.enters(), 1);
    EXPECT_EQ(target.offered(), std::vector<std::string>{"text/uri-list"});
    EXPECT_EQ(target.dropped(), file_uri_list({dir / "one.pdf", dir / "two words.eml"}));
    EXPECT_EQ(lines(), std::vector<std::string>{fmt::format("drag out: true elevated={}", is_elevated())});
}

TEST_F(DragOnScreen, ARefusingTargetIsLeft) {
    XdndTarget target(false, {300, 200, 200, 150});
    EXPECT_FALSE(drag_over(target, "mousemove 400 275"));
    EXPECT_EQ(target.drops(), 0);
    EXPECT_TRUE(wait_until([&] { return target.leaves() == 1; }));
    EXPECT_EQ(target.dropped(), "");
    EXPECT_EQ(lines(), std::vector<std::string>{fmt::format("drag out: false elevated={}", is_elevated())});
}

TEST_F(DragOnScreen, LeavingTheTargetBeforeTheReleaseDropsNothing) {
    XdndTarget target(true, {300, 200, 200, 150});
    EXPECT_FALSE(drag_over(target, "mousemove 400 275", [&] {
        EXPECT_EQ(xvfb.run("xdotool mousemove 100 100"), 0);
        EXPECT_TRUE(wait_until([&] { return target.leaves() == 1; }));
    }));
    EXPECT_EQ(target.drops(), 0);
}

// The window's own windows take drops of their own: never a target here.
TEST_F(DragOnScreen, OwnWindowsAreNoTarget) {
    XdndTarget own(true, {300, 200, 200, 150});
    ASSERT_TRUE(wait_until([&] { return own.shown(); }));
    set_window_display(own.display());
    auto outcome = start_drag();
    ASSERT_TRUE(dragging());
    // The release itself is over the window: the drag looks there then.
    EXPECT_EQ(xvfb.run("xdotool mousemove 400 275 mouseup 1"), 0);
    EXPECT_FALSE(outcome.get());
    set_window_display(nullptr);
    EXPECT_EQ(own.enters(), 0);
}

TEST(DragOut, NoFilesNoDrag) {
    for (const std::vector<fs::path> &files : {std::vector<fs::path>{}, {"/nonexistent/a.pdf", ""}}) {
        std::vector<std::string> log;
        EXPECT_FALSE(drag_files_out(files, [&](std::string_view line) { log.emplace_back(line); }));
        EXPECT_EQ(log, std::vector<std::string>{"drag out: no files"});
    }
}

}  // namespace
}  // namespace corvid
