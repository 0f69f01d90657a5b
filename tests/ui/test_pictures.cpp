// PNGs written with stb for page tests.
#include "test_pictures.h"

#include <glib.h>

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif

namespace corvid::test {

// Makes one-colour PNGs in memory and turns them into data: addresses, so a page can show a
// picture without a file or server. The pixels are encoded by stb, then written as base64 text
// behind the MIME prefix.
std::string png(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // Four bytes a pixel, so 2 × 3 takes 24 bytes in rows of 8. The cast comes first to keep the
    // product out of int.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    std::string out;
    stbi_write_png_to_func(
        [](void *ctx, void *data, int size) { static_cast<std::string *>(ctx)->append(static_cast<char *>(data), size); },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

std::string base64(const std::string &bytes) {
    // GLib allocates the text, so it is copied before g_free releases it.
    gchar *b = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    std::string s(b);
    g_free(b);
    return s;
}

std::string png_address(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    return "data:image/png;base64," + base64(png(w, h, r, g, b));
}

}  // namespace corvid::test
