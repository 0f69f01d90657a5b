// Window capture of an SDL window through the platform's X capture.
#include "ui/kit/window_capture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace corvid {

std::optional<Picture> capture_window_image(SDL_Window *window) {
    if (!window) return std::nullopt;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    // The capture reads on a connection of its own: what this window's
    // connection still holds (the frame just swapped) must reach the server first.
    XSync(info.info.x11.display, False);
    return capture_x_window(static_cast<uint64_t>(info.info.x11.window));
}

}  // namespace corvid
