// Window capture through XGetImage on a private connection.
#include "platform/x_window_image.h"

#include <bit>

#include "platform/x11_api.h"

namespace corvid {
namespace {

// A colour channel of a pixel under its mask, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long v = (pixel & mask) >> shift;
    const unsigned long max = (1ul << bits) - 1;
    return static_cast<uint8_t>(v * 255 / max);
}

}  // namespace

std::optional<WindowImage> capture_x_window(uint64_t window_id) {
    if (window_id == 0) return std::nullopt;
    XDisplay d;
    if (!d) return std::nullopt;
    const X11Api &x = d.api();
    const Window win = static_cast<Window>(window_id);
    XWindowAttributes attrs{};
    if (!x.GetWindowAttributes(d.get(), win, &attrs) || attrs.width <= 0 || attrs.height <= 0 ||
        attrs.map_state != IsViewable)
        return std::nullopt;
    // Errors (a window partly off the screen, one gone meanwhile) give no image; the handler ignores them.
    XImage *img = x.GetImage(d.get(), win, 0, 0, static_cast<unsigned>(attrs.width),
                             static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    x.Sync(d.get(), False);
    if (!img) return std::nullopt;
    WindowImage pic;
    pic.width = static_cast<uint32_t>(img->width);
    pic.height = static_cast<uint32_t>(img->height);
    pic.rgba.resize(static_cast<size_t>(pic.width) * pic.height * 4);
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t xx = 0; xx < pic.width; ++xx) {
            const unsigned long px = img->f.get_pixel(img, static_cast<int>(xx), static_cast<int>(y));
            uint8_t *out = &pic.rgba[(static_cast<size_t>(y) * pic.width + xx) * 4];
            out[0] = channel(px, img->red_mask);
            out[1] = channel(px, img->green_mask);
            out[2] = channel(px, img->blue_mask);
            out[3] = 255;
        }
    img->f.destroy_image(img);
    return pic;
}

}  // namespace corvid
