// The new-mail alert: what the pop-up shows for one and several messages, where
// it goes, and the real pop-up on a private Xvfb screen (size, place, pixels,
// lifetime, replacement, clicks, sound).
#include "platform/new_mail_alert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/text.h"
#include "platform/desktop_signals.h"
#include "platform/sound.h"
#include "platform/x11_api.h"
#include "platform/x_window_image.h"
#include "support/xvfb.h"
#include "support/fake_agent.h"

namespace corvid {
namespace {

using Clock = std::chrono::steady_clock;

using test::wait_until;

TEST(NewMailPopupRecord, OneAndSeveralMessages) {
    set_english(false);
    // One line with two ids: the sender becomes the title, the subject the text, and the first id,
    // 42, is the one to open.
    const NewMailPopup one = popup_record({"me@x.test", {{"Corvid Mail", "Тема"}}, {42, 43}, false});
    EXPECT_EQ(one, (NewMailPopup{"Corvid Mail", "Тема", "me@x.test", "CM", 42, 0x9B6BDF}));
    // The colour follows the sender whatever its letter case.
    EXPECT_EQ(popup_record({"", {{"CORVID MAIL", ""}}, {}, false}).avatar_rgb, 0x9B6BDF);
    EXPECT_EQ(popup_record({"", {{"", "x"}}, {}, false}).avatar_rgb, 0x2BA5A5u);  // 5381 % 6 = 5
    EXPECT_EQ(popup_record({"", {{"A & B", "x"}}, {}, false}).open_id, 0);

    // With several messages the title and the avatar carry the count, the text joins only the
    // first two lines, and open_id is -1 in place of a message id.
    const NewMailAlert three{"me@x.test", {{"Ана", "Първо"}, {"Боби", "Второ"}, {"Вера", "Трето"}}, {7, 8, 9}, false};
    EXPECT_EQ(popup_record(three),
              (NewMailPopup{"3 нови писма", "Ана: Първо  \u00B7  Боби: Второ", "me@x.test", "3", -1, 0xFF7900}));
    set_english(true);
    EXPECT_EQ(popup_record(three).title, "3 new messages");
    set_english(false);
    // Without ids the result is 0 even for several messages, so the ids are looked at before the
    // number of lines.
    NewMailAlert no_ids = three;
    no_ids.ids.clear();
    EXPECT_EQ(popup_record(no_ids).open_id, 0);
}

// At 96 dpi the pop-up is 380x104 with a 12 pixel margin from the right and bottom edges:
// 1920-380-12 = 1528 and 1080-104-12 = 964. At 144 dpi everything grows by 1.5, margin included:
// 1920-570-18 = 1332. Below 96 dpi nothing shrinks. The screen's own origin is added:
// 100+1000-380-12 = 708.
TEST(NewMailPopupRecord, Placement) {
    const ScreenRect screen{0, 0, 1920, 1080};
    EXPECT_EQ(popup_placement(screen, 96), (ScreenRect{1528, 964, 380, 104}));
    EXPECT_EQ(popup_placement(screen, 72), (ScreenRect{1528, 964, 380, 104}));
    EXPECT_EQ(popup_placement(screen, 144), (ScreenRect{1332, 906, 570, 156}));
    EXPECT_EQ(popup_placement({100, 30, 1000, 700}, 96), (ScreenRect{708, 614, 380, 104}));
}

// The real pop-up on a 1920x1080 screen of its own.
class PopupOnScreen : public ::testing::Test {
protected:
    // DISPLAY must name the private screen before the connection is opened. The open id and the
    // bring-forward request are process-wide, so what an earlier test left behind is cleared here.
    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        x = std::make_unique<XDisplay>();
        ASSERT_TRUE(*x) << "no connection to " << xvfb.display();
        set_english(false);
        POPUP_OPEN_ID.store(0);
        (void)take_bring_forward();
        // The pop-up draws on a thread of its own, so the texts are handed over under the mutex
        // that texts() also takes.
        set_popup_text_observer_for_tests([this](const std::vector<std::string> &texts) {
            std::lock_guard lock(mutex);
            drawn = texts;
        });
    }
    // The observer goes first because it captures this fixture. A pop-up still open is then
    // closed, and the wait covers both its window and its thread, since the members, the screen
    // among them, are destroyed right after.
    void TearDown() override {
        set_popup_text_observer_for_tests({});
        // No pop-up thread outlives the test's screen.
        if (const uint64_t w = POPUP_WINDOW.load()) click_popup_right(w);
        EXPECT_TRUE(wait_until([] { return POPUP_WINDOW.load() == 0 && new_mail_popups_running() == 0; },
                               std::chrono::seconds(60)));
    }
    // Sends a synthetic button release straight to the window, without moving the pointer. The
    // right button closes the pop-up and opens nothing. Sync makes sure the server has the event
    // before the method returns.
    void click_popup_right(uint64_t w) {
        XDisplay &d = *x;
        XEvent ev{};
        ev.xbutton.type = ButtonRelease;
        ev.xbutton.window = w;
        ev.xbutton.button = Button3;
        d.api().SendEvent(d.get(), w, False, ButtonReleaseMask, &ev);
        d.api().Sync(d.get(), False);
    }
    // Waits for a pop-up other than `previous` and returns its window.
    uint64_t wait_for_popup(uint64_t previous = 0) {
        // A function that returns a value cannot use ASSERT, so after a timeout the failure is
        // recorded and the last value seen is returned, possibly 0 or `previous`.
        uint64_t w = 0;
        EXPECT_TRUE(wait_until([&] {
            w = POPUP_WINDOW.load();
            return w != 0 && w != previous;
        }));
        return w;
    }
    ScreenRect geometry(uint64_t w) {
        // Taken before the local x below hides the member of the same name.
        XDisplay &d = *x;
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!d.api().GetGeometry(d.get(), w, &root, &x, &y, &width, &height, &border, &depth)) return {};
        return {x, y, static_cast<int>(width), static_cast<int>(height)};
    }
    bool exists(uint64_t w) {
        XDisplay &d = *x;
        XWindowAttributes a{};
        return d.api().GetWindowAttributes(d.get(), w, &a) != 0;
    }
    // Each pixel takes four bytes, row after row, and alpha is left out of the text. In a picture
    // 380 wide, (1, 50) starts at byte (50 * 380 + 1) * 4 = 76004.
    static std::string hex_at(const WindowImage &pic, uint32_t x, uint32_t y) {
        const uint8_t *p = &pic.rgba[(static_cast<size_t>(y) * pic.width + x) * 4];
        char buf[8];
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", p[0], p[1], p[2]);
        return buf;
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex);
        return drawn;
    }

    // Declared before the connection, so it is destroyed after it: the connection closes while its
    // server still runs.
    test::Xvfb xvfb{"1920x1080x24"};
    std::unique_ptr<XDisplay> x;  // the test's own connection
    std::mutex mutex;
    std::vector<std::string> drawn;
};

TEST_F(PopupOnScreen, PlacedPaintedAndGoneAfterItsTime) {
    // Taken before the alert is shown, so the time measured at the end can only be longer than the
    // pop-up's real life, never shorter.
    const auto shown_at = Clock::now();
    show_new_mail_alert({"demo@example.com", {{"Corvid Mail", "Тест на известието"}}, {}, false});
    const uint64_t w = wait_for_popup();
    EXPECT_EQ(geometry(w), (ScreenRect{1528, 964, 380, 104}));
    std::optional<WindowImage> pic;
    // The window can exist before it is painted, so the capture repeats until the accent bar and
    // the avatar have their colours. ASSERT keeps the lines below from reading an empty picture.
    ASSERT_TRUE(wait_until([&] {
        pic = capture_x_window(w);
        return pic && hex_at(*pic, 1, 50) == "#FF7900" && hex_at(*pic, 42, 36) == "#9B6BDF";
    }));
    EXPECT_EQ(pic->width, 380u);
    EXPECT_EQ(pic->height, 104u);
    EXPECT_EQ(hex_at(*pic, 300, 95), "#1F2223");
    EXPECT_TRUE(wait_until([&] { return !texts().empty(); }));
    EXPECT_EQ(texts(), (std::vector<std::string>{"CM", "Corvid Mail", "Тест на известието", "Corvid Mail · demo@example.com"}));
    // It closes itself after 8 seconds: gone by 10.
    EXPECT_TRUE(wait_until([&] { return !exists(w) && POPUP_WINDOW.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_GE(Clock::now() - shown_at, std::chrono::seconds(7));
}

TEST_F(PopupOnScreen, ScalesWithXftDpi) {
    // The resource has to be on the server before the alert is shown. 144 / 96 gives the factor
    // 1.5, hence the same rectangle as in the Placement test.
    ASSERT_EQ(xvfb.run("sh -c 'echo Xft.dpi: 144 | xrdb -merge'"), 0);
    show_new_mail_alert({"demo@example.com", {{"Corvid Mail", "x"}}, {}, false});
    const uint64_t w = wait_for_popup();
    EXPECT_EQ(geometry(w), (ScreenRect{1332, 906, 570, 156}));
    std::optional<WindowImage> pic;
    // The accent bar is 6 pixels wide at 1.5 times the size, the avatar's centre moves to (63, 78).
    EXPECT_TRUE(wait_until([&] {
        pic = capture_x_window(w);
        // Pixel 5 is the last column of the bar and pixel 6 the first of the background, which
        // pins the width exactly.
        return pic && hex_at(*pic, 5, 75) == "#FF7900" && hex_at(*pic, 6, 75) == "#1F2223" &&
               hex_at(*pic, 63, 60) == "#9B6BDF";
    }));
}

TEST_F(PopupOnScreen, LongSubjectIsCutWithAnEllipsis) {
    const std::string subject(300, 'W');
    show_new_mail_alert({"demo@example.com", {{"Corvid Mail", subject}}, {}, false});
    wait_for_popup();
    // The four texts are initials, title, subject and footer, in drawing order; index 2 is safe to
    // read only once all are there.
    ASSERT_TRUE(wait_until([&] { return texts().size() == 4; }));
    const std::string line = texts()[2];
    EXPECT_TRUE(line.ends_with("\u2026")) << line;
    EXPECT_LT(line.size(), 100u);
    // The ellipsis takes three bytes in UTF-8; everything before it must be untouched subject
    // text.
    EXPECT_EQ(line.substr(0, line.size() - 3), std::string(line.size() - 3, 'W'));
}

TEST_F(PopupOnScreen, SecondAlertReplacesTheFirst) {
    show_new_mail_alert({"a@x.test", {{"Първи", "1"}}, {}, false});
    const uint64_t first = wait_for_popup();
    show_new_mail_alert({"a@x.test", {{"Втори", "2"}}, {}, false});
    const uint64_t second = wait_for_popup(first);
    EXPECT_TRUE(wait_until([&] { return !exists(first); }));
    EXPECT_TRUE(exists(second));
    // The first pop-up's end must not clear the shared window id, which by now belongs to the
    // second.
    EXPECT_EQ(POPUP_WINDOW.load(), second);
}

// A left click raises the program and passes on the record's open_id; a right click only closes
// the pop-up.
TEST_F(PopupOnScreen, Clicks) {
    const struct {
        const char *name;
        NewMailAlert alert;
        int button;
        int64_t open_id;
        bool raise;
    } cases[] = {
        {"several", {"a", {{"A", "1"}, {"B", "2"}, {"C", "3"}}, {5, 6, 7}, false}, 1, -1, true},
        {"one", {"a", {{"A", "1"}}, {42}, false}, 1, 42, true},
        {"no ids", {"a", {{"A", "1"}}, {}, false}, 1, 0, true},
        {"right", {"a", {{"A", "1"}}, {42}, false}, 3, 0, false},
    };
    for (const auto &c : cases) {
        // Reset for each row, because 0 is also an expected result and a leftover 42 would
        // otherwise show up in the next row.
        POPUP_OPEN_ID.store(0);
        (void)take_bring_forward();
        show_new_mail_alert(c.alert);
        const uint64_t w = wait_for_popup();
        // A window that can be captured is on the screen; a click sent earlier could miss it.
        ASSERT_TRUE(wait_until([&] { return capture_x_window(w).has_value(); })) << c.name;
        // A user's click: the pointer moved onto the pop-up and the button pressed and let go.
        ASSERT_EQ(xvfb.run("xdotool mousemove 1700 1010 click " + std::to_string(c.button)), 0) << c.name;
        EXPECT_TRUE(wait_until([&] { return !exists(w) && POPUP_WINDOW.load() != w; })) << c.name;
        EXPECT_EQ(POPUP_OPEN_ID.load(), c.open_id) << c.name;
        EXPECT_EQ(take_bring_forward(), c.raise) << c.name;
    }
}

TEST_F(PopupOnScreen, SentClickCountsAndOneSoundPerAlert) {
    // The counter runs for the whole process, so only the difference from here is checked.
    const uint64_t sounds = new_mail_sounds_requested();
    show_new_mail_alert({"a", {{"A", "1"}}, {9}, true});
    const uint64_t w = wait_for_popup();
    EXPECT_EQ(new_mail_sounds_requested(), sounds + 1);
    // This click is sent by the program's own function and must act like a user's left click: id 9
    // is passed on.
    ASSERT_TRUE(click_popup(w));
    EXPECT_TRUE(wait_until([&] { return !exists(w) && POPUP_WINDOW.load() == 0; }));
    EXPECT_EQ(POPUP_OPEN_ID.load(), 9);
    show_new_mail_alert({"a", {{"A", "1"}}, {}, false});
    wait_for_popup();
    EXPECT_EQ(new_mail_sounds_requested(), sounds + 1);
    // The sound flag is set here, yet without lines the count must stay the same.
    show_new_mail_alert({"a", {}, {}, true});  // no lines: nothing at all
    EXPECT_EQ(new_mail_sounds_requested(), sounds + 1);
}

}  // namespace
}  // namespace corvid
