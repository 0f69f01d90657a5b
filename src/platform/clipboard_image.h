// Reading a device-independent bitmap block (a BITMAPINFOHEADER followed by
// its pixels), as image/bmp clipboard data carries it once the file header is
// dropped. A pure function: bytes in, picture out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvid {

// Straight RGBA pixels, top row first.
struct DibPicture {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    bool operator==(const DibPicture &) const = default;
};

// The picture of a 24- or 32-bit block; none for anything else (a block of
// 40 bytes or less, sizes out of 1..20000, other bit counts, too few pixel
// bytes). Pixels that do not fit after the header and colour table are taken
// from the block's end. 32-bit pixels whose alpha bytes are all 0 are opaque.
std::optional<DibPicture> read_dib(std::span<const uint8_t> block);

}  // namespace corvid
