// The system's capture of a window as the screen shows it, for the screenshot
// mode's window picture (the X server's copy of the window's client area).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct SDL_Window;

namespace corvid {

// Straight RGBA pixels, rows top down.
struct Picture {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

// The window's client area; none for no window, an empty area, a window that
// is not on an X display, or a capture the server refuses.
std::optional<Picture> capture_window_image(SDL_Window *window);

}  // namespace corvid
