// The system's capture of a window as the screen shows it, for the screenshot
// mode's window picture (the X server's copy of the window's client area).
#pragma once

#include <optional>

#include "platform/x_window_image.h"

struct SDL_Window;

namespace corvid {

// Straight RGBA pixels, rows top down.
using Picture = WindowImage;

// The window's client area; none for no window, an empty area, a window that
// is not on an X display, or a capture the server refuses.
std::optional<Picture> capture_window_image(SDL_Window *window);

}  // namespace corvid
