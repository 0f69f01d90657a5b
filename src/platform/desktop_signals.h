// The process-wide requests that the tray menu and the new-mail pop-up leave
// for the window's next frame; the frame takes each with an exchange against
// 0, so every request is served once.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvid {

// The tray menu's request: 0 none, 1 new message, 2 check mail, 3
// do-not-disturb toggled, 4 exit.
inline std::atomic<uint8_t> TRAY_ACTION{0};
// The do-not-disturb state, flipped by the tray before it writes code 3.
inline std::atomic<bool> DO_NOT_DISTURB{false};
// The pop-up's choice: 0 nothing, -1 several messages, else one message's id.
inline std::atomic<int64_t> POPUP_OPEN_ID{0};

}  // namespace corvid
