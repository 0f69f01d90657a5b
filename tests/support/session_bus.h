// Test doubles of the desktop's session bus: a private dbus-daemon, and a
// StatusNotifierWatcher that records the tray icons registering with it and
// reads and drives them as a panel would.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

struct sd_bus;

namespace corvid::test {

// A session bus of its own (dbus-daemon --session), stopped when the object goes.
class SessionBus {
public:
    SessionBus();
    // The address for DBUS_SESSION_BUS_ADDRESS; empty when it did not start.
    const std::string &address() const { return address_; }

private:
    TempDir dir_;
    ChildProcess daemon_;
    std::string address_;
};

// A tray icon's picture as the bus gave it.
struct TrayPixmap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> argb;
};

// A StatusNotifierWatcher on `address`, served by a thread of its own.
class TrayWatcher {
public:
    explicit TrayWatcher(const std::string &address);
    ~TrayWatcher();
    TrayWatcher(const TrayWatcher &) = delete;
    TrayWatcher &operator=(const TrayWatcher &) = delete;
    bool running() const { return bus_ != nullptr; }
    // The services registered so far, in order.
    std::vector<std::string> items();

    // A panel's calls to an item (each on a connection of its own); false or
    // empty when the call failed.
    static std::string tooltip_title(const std::string &address, const std::string &service);
    static TrayPixmap icon(const std::string &address, const std::string &service);
    static bool menu_clicked(const std::string &address, const std::string &service, int32_t id);
    static bool activate(const std::string &address, const std::string &service);
    // The menu's entries as its layout gives them.
    struct MenuEntry {
        int32_t id = 0;
        std::string label;      // empty for a separator
        int32_t toggle = -1;    // the check mark: 0, 1, or -1 for an entry without one
    };
    static std::vector<MenuEntry> menu(const std::string &address, const std::string &service);

private:
    void serve();
    sd_bus *bus_ = nullptr;
    std::thread thread_;
    int stop_fd_ = -1;
    std::mutex mutex_;
    std::vector<std::string> items_;
    std::pair<std::mutex *, std::vector<std::string> *> userdata_;  // what the bus handler records into
};

}  // namespace corvid::test
