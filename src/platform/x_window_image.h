// The picture of an X window as the screen shows it, read on a display
// connection of its own (no window toolkit needed: the companion captures
// the new-mail pop-up with it).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace corvid {

// Straight RGBA pixels, rows top down, alpha 255.
struct WindowImage {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

// The window's area; none for window 0, no display, an empty or unmapped
// window, or a capture the server refuses.
std::optional<WindowImage> capture_x_window(uint64_t window_id);

}  // namespace corvid
