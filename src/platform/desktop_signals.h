// The process-wide values that the desktop pieces (tray, pop-up, a second
// start) share with the window's frame. The frame takes each request with an
// exchange against 0, so every request is served once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace corvid {

// The tray menu's request: 0 none, 1 new message, 2 check mail, 3
// do-not-disturb toggled, 4 exit.
inline std::atomic<uint8_t> TRAY_ACTION{0};
// The do-not-disturb state, flipped by the tray before it writes code 3.
inline std::atomic<bool> DO_NOT_DISTURB{false};
// The pop-up's choice: 0 nothing, -1 several messages, else one message's id.
inline std::atomic<int64_t> POPUP_OPEN_ID{0};
// The new-mail pop-up on screen now (its X window id); 0 when there is none.
inline std::atomic<uint64_t> POPUP_WINDOW{0};
// The pop-up whose picture the X server holds whole (its window id, set once
// its first paint has reached the server); 0 before that and when it is gone.
inline std::atomic<uint64_t> POPUP_PAINTED{0};
// The main window's X window id; 0 until set_main_window ran (no window yet).
inline std::atomic<uint64_t> MAIN_WINDOW{0};

// Asks the window to show, restore and raise itself on its next frame; safe
// from any thread. The frame takes the request with take_bring_forward().
void request_bring_forward();
// True once for every run of requests since the last call.
bool take_bring_forward();

// The function that wakes the window loop for a frame (the window installs
// it while its loop runs; an empty function removes it). Safe from any thread.
void set_window_wake(std::function<void()> wake);
// Wakes the window loop when one runs; does nothing otherwise.
void wake_window_loop();

}  // namespace corvid
