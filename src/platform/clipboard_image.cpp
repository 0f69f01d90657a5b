// The DIB reader.
#include "platform/clipboard_image.h"

#include <cstdlib>

namespace corvid {
namespace {

// Turns a DIB block into top-down RGBA pixels. read_dib takes the header fields through two
// little-endian readers, bounds the picture's size, works out where the pixels start and then
// copies row by row. The readers check no bounds themselves, so read_dib's length test has to come
// before the first call to them.
uint32_t u32_at(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t u16_at(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

constexpr uint32_t kBitfields = 3;
constexpr int64_t kMaxSide = 20000;

}  // namespace

std::optional<DibPicture> read_dib(std::span<const uint8_t> block) {
    if (block.size() <= 40) return std::nullopt;
    const uint32_t header = u32_at(block, 0);
    const int64_t width = static_cast<int32_t>(u32_at(block, 4));
    // The field is signed: a negative height means that the rows are stored top first.
    const int64_t height = static_cast<int32_t>(u32_at(block, 8));
    const uint16_t bits = u16_at(block, 14);
    const uint32_t compression = u32_at(block, 16);
    const uint32_t colours = u32_at(block, 32);
    if (width <= 0 || width > kMaxSide || height == 0 || std::llabs(height) > kMaxSide) return std::nullopt;
    if (bits != 24 && bits != 32) return std::nullopt;
    const uint64_t rows = static_cast<uint64_t>(std::llabs(height));
    // Rows are padded to whole 32-bit words. A 24-bit row of width 3 has 72 bits: (72 + 31) / 32 =
    // 3 words, so 12 bytes for 9 bytes of pixels.
    const uint64_t stride = 4 * ((static_cast<uint64_t>(width) * bits + 31) / 32);
    const uint64_t pixel_bytes = stride * rows;
    // With bit fields, a 40-byte header is followed by three 4-byte colour masks, hence the 12;
    // the colour table takes 4 bytes per entry. The sum is 64-bit, so large header values cannot
    // wrap past the size check.
    uint64_t offset = static_cast<uint64_t>(header) + (compression == kBitfields && header == 40 ? 12 : 0) +
                      4 * static_cast<uint64_t>(colours);
    if (offset + pixel_bytes > block.size()) {
        // A header that says more than the block holds (or a gap before the pixels):
        // the pixels are the block's last bytes.
        if (block.size() < pixel_bytes) return std::nullopt;
        offset = block.size() - pixel_bytes;
    }
    DibPicture pic;
    pic.width = static_cast<uint32_t>(width);
    pic.height = static_cast<uint32_t>(rows);
    pic.rgba.resize(static_cast<size_t>(width) * rows * 4);
    const size_t step = bits / 8;
    bool any_alpha = false;
    for (uint64_t y = 0; y < rows; ++y) {
        // Bottom-up rows for a positive height: the last row in memory is the top one.
        const uint64_t src_row = height > 0 ? rows - 1 - y : y;
        const uint8_t *src = block.data() + offset + src_row * stride;
        uint8_t *out = &pic.rgba[static_cast<size_t>(y * width * 4)];
        for (int64_t x = 0; x < width; ++x, src += step, out += 4) {
            out[0] = src[2], out[1] = src[1], out[2] = src[0];
            out[3] = bits == 32 ? src[3] : 255;
            any_alpha = any_alpha || (bits == 32 && src[3] != 0);
        }
    }
    // An alpha channel of nothing but zeros would make the whole picture invisible, so it is taken
    // as unused.
    if (bits == 32 && !any_alpha)
        for (size_t i = 3; i < pic.rgba.size(); i += 4) pic.rgba[i] = 255;
    return pic;
}

}  // namespace corvid
