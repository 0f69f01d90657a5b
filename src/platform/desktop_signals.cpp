// The bring-forward request and the window loop's wake-up.
#include "platform/desktop_signals.h"

#include <mutex>

namespace corvid {
namespace {
// Keeps a bring-forward flag, which merges repeated requests until it is taken, and the callback
// that wakes the window loop.
std::atomic<bool> g_bring_forward{false};
std::mutex g_wake_mutex;
std::function<void()> g_wake;
}  // namespace

void request_bring_forward() {
    g_bring_forward.store(true);
    wake_window_loop();
}

bool take_bring_forward() { return g_bring_forward.exchange(false); }

void set_window_wake(std::function<void()> wake) {
    std::lock_guard lock(g_wake_mutex);
    g_wake = std::move(wake);
}

void wake_window_loop() {
    // The callback runs under the lock, so it must not call set_window_wake or wake_window_loop
    // itself.
    std::lock_guard lock(g_wake_mutex);
    if (g_wake) g_wake();
}

}  // namespace corvid
