// Window capture through XGetImage.
#include "ui/window_capture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>

namespace corvid {
namespace {

// A colour channel of a pixel under its mask, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has to leave here: countr_zero would give the full width of the type, which is
    // no valid shift, and max would be 0 in the division below.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long v = (pixel & mask) >> shift;
    const unsigned long max = (1ul << bits) - 1;
    // Full scale maps to 255 whatever the width. With mask 0xF800 the shift is 11 and max 31, so v
    // = 31 gives 255 and v = 16 gives 131, rounded down.
    return static_cast<uint8_t>(v * 255 / max);
}

}  // namespace

std::optional<Picture> capture_window_image(SDL_Window *window) {
    if (!window) return std::nullopt;
    SDL_SysWMinfo info;
    // SDL reads this version to learn the layout the caller was built with, so it must be filled
    // in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    Display *dpy = info.info.x11.display;
    const ::Window xwin = info.info.x11.window;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, xwin, &attrs) || attrs.width <= 0 || attrs.height <= 0) return std::nullopt;
    // A window partly off the screen cannot be read whole: the server answers with an error.
    const auto old_handler = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XImage *img = XGetImage(dpy, xwin, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
    // Waits until the server has answered, so that a late error still meets the quiet handler;
    // False keeps the queued events for the main loop.
    XSync(dpy, False);
    XSetErrorHandler(old_handler);
    if (!img) return std::nullopt;
    Picture pic;
    pic.width = static_cast<uint32_t>(img->width);
    pic.height = static_cast<uint32_t>(img->height);
    // The cast comes first so that the product is not computed in 32 bits.
    pic.rgba.resize(static_cast<size_t>(pic.width) * pic.height * 4);
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 0; x < pic.width; ++x) {
            const unsigned long px = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
            uint8_t *out = &pic.rgba[(static_cast<size_t>(y) * pic.width + x) * 4];
            out[0] = channel(px, img->red_mask);
            out[1] = channel(px, img->green_mask);
            out[2] = channel(px, img->blue_mask);
            out[3] = 255;
        }
    XDestroyImage(img);
    return pic;
}

}  // namespace corvid
