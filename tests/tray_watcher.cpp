// A StatusNotifierWatcher on the session bus of $DBUS_SESSION_BUS_ADDRESS for
// scripts that run the real window: it prints "ready" once it holds its name,
// then each tray icon's service as the icon registers, and ends when its
// standard input closes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "support/session_bus.h"

int main() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        std::fprintf(stderr, "tray_watcher: no session bus\n");
        return 2;
    }
    corvid::test::TrayWatcher watcher(address);
    if (!watcher.running()) {
        std::fprintf(stderr, "tray_watcher: the watcher name is taken or the bus is gone\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread reporter([&watcher] {
        size_t shown = 0;
        for (;;) {
            const auto items = watcher.items();
            for (; shown < items.size(); ++shown) {
                std::printf("%s\n", items[shown].c_str());
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    reporter.detach();
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::_Exit(0);
}
