// The tray icon on a private session bus with a test watcher: registration
// (now, later, never), the tooltip and badge for the unread count, the menu's
// texts and choices, and the window coming back when the watcher goes.
#include "platform/tray.h"

#include <gtest/gtest.h>

#include <array>

#include <chrono>
#include <memory>
#include <thread>

#include "base/text.h"
#include "platform/desktop_signals.h"
#include "support/session_bus.h"
#include "support/fake_agent.h"

namespace corvid {
namespace {

using test::TrayWatcher;

using test::wait_until;

// The pixel (row, col) of a 32-pixel ARGB icon as R, G, B, A.
std::array<int, 4> rgba_at(const test::TrayPixmap &p, int row, int col) {
    const size_t i = (static_cast<size_t>(row) * 32 + col) * 4;
    return {p.argb[i + 1], p.argb[i + 2], p.argb[i + 3], p.argb[i]};
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        set_english(false);
        TRAY_ACTION.store(0);
        (void)take_bring_forward();
        set_tray_window_hidden(false);
    }
    void TearDown() override { remove_tray_icon(); }
    std::string service() {
        EXPECT_TRUE(wait_until([&] { return watcher && !watcher->items().empty(); }));
        return watcher && !watcher->items().empty() ? watcher->items().back() : std::string();
    }
    test::SessionBus bus;
    std::unique_ptr<TrayWatcher> watcher;
};

TEST_F(Tray, RegistersWithTheWatcherAndShowsTheUnreadCount) {
    watcher = std::make_unique<TrayWatcher>(bus.address());
    ASSERT_TRUE(watcher->running());
    EXPECT_EQ(create_tray_icon(false), std::nullopt);
    EXPECT_TRUE(tray_registered());
    const std::string item = service();
    update_tray_icon(3, false);
    EXPECT_TRUE(wait_until([&] {
        return TrayWatcher::tooltip_title(bus.address(), item) == "Corvid Mail Rivorovorori — 3 непрочетени";
    }));
    auto icon = TrayWatcher::icon(bus.address(), item);
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.argb.size(), 32u * 32 * 4);
    EXPECT_EQ(rgba_at(icon, 6, 25), (std::array<int, 4>{232, 17, 35, 255}));  // the badge
    update_tray_icon(0, false);
    EXPECT_TRUE(wait_until(
        [&] { return TrayWatcher::tooltip_title(bus.address(), item) == "Corvid Mail Rivorovorori"; }));
    icon = TrayWatcher::icon(bus.address(), item);
    EXPECT_EQ(rgba_at(icon, 6, 25), (std::array<int, 4>{38, 40, 45, 255}));  // the body, no badge
}

TEST_F(Tray, MenuTextsAndChoices) {
    watcher = std::make_unique<TrayWatcher>(bus.address());
    DO_NOT_DISTURB.store(false);
    ASSERT_EQ(create_tray_icon(true), std::nullopt);
    EXPECT_TRUE(DO_NOT_DISTURB.load());
    const std::string item = service();
    const auto menu = TrayWatcher::menu(bus.address(), item);
    ASSERT_EQ(menu.size(), 7u);
    const char *labels[] = {"Покажи Corvid Mail", "Ново писмо", "Провери пощата", "", "Не безпокойте", "",
                            "Изход от Corvid Mail"};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(menu[i].label, labels[i]) << i;
    EXPECT_EQ(menu[4].toggle, 1);

    // Check mail: only the request, the window stays as it is.
    ASSERT_TRUE(TrayWatcher::menu_clicked(bus.address(), item, menu[2].id));
    EXPECT_EQ(TRAY_ACTION.exchange(0), 2);
    EXPECT_FALSE(take_bring_forward());
    // New email and Exit bring the window forward.
    for (const auto &[entry, code] : {std::pair{1, 1}, std::pair{6, 4}}) {
        ASSERT_TRUE(TrayWatcher::menu_clicked(bus.address(), item, menu[entry].id));
        EXPECT_EQ(TRAY_ACTION.exchange(0), code);
        EXPECT_TRUE(take_bring_forward());
    }
    // Do not disturb twice before the next frame: the state is back where it was, one request waits.
    ASSERT_TRUE(TrayWatcher::menu_clicked(bus.address(), item, menu[4].id));
    ASSERT_TRUE(TrayWatcher::menu_clicked(bus.address(), item, menu[4].id));
    EXPECT_TRUE(DO_NOT_DISTURB.load());
    EXPECT_EQ(TRAY_ACTION.exchange(0), 3);
    // The check mark follows the settings on the next update.
    update_tray_icon(0, false);
    EXPECT_TRUE(wait_until([&] { return TrayWatcher::menu(bus.address(), item).at(4).toggle == 0; }));
    // A left click on the icon brings the window forward.
    ASSERT_TRUE(TrayWatcher::activate(bus.address(), item));
    EXPECT_TRUE(take_bring_forward());
    EXPECT_EQ(TRAY_ACTION.load(), 0);
}

TEST_F(Tray, WatcherLaterOrGone) {
    const auto why = create_tray_icon(false);
    ASSERT_TRUE(why.has_value());
    EXPECT_FALSE(why->empty());
    EXPECT_FALSE(tray_registered());
    // A watcher that appears later gets the icon.
    watcher = std::make_unique<TrayWatcher>(bus.address());
    EXPECT_FALSE(service().empty());
    EXPECT_TRUE(wait_until([] { return tray_registered(); }));
    // Going away while the window is hidden brings the window back.
    set_tray_window_hidden(true);
    watcher.reset();
    EXPECT_TRUE(wait_until([] { return !tray_registered(); }));
    EXPECT_TRUE(wait_until([] { return take_bring_forward(); }));
}

TEST(TrayWithoutBus, ReasonAndNoRegistration) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const auto why = create_tray_icon(false);
    ASSERT_TRUE(why.has_value());
    EXPECT_FALSE(tray_registered());
    update_tray_icon(3, false);  // nothing to update: no effect, no failure
    remove_tray_icon();
}

TEST(TrayTexts, Tooltip) {
    set_english(false);
    EXPECT_EQ(tray_tooltip(0), "Corvid Mail Rivorovorori");
    EXPECT_EQ(tray_tooltip(-2), "Corvid Mail Rivorovorori");
    EXPECT_EQ(tray_tooltip(1), "Corvid Mail Rivorovorori — 1 непрочетени");
    set_english(true);
    EXPECT_EQ(tray_tooltip(12), "Corvid Mail Rivorovorori — 12 unread");
    set_english(false);
}

}  // namespace
}  // namespace corvid
