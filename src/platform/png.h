// The one PNG writer of the system: 8-bit RGBA pixels to an uncompressed PNG
// (stored deflate blocks inside a zlib stream), for the icon, screenshots and
// pictures handed to attachments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"

namespace corvid {

// The complete PNG file for `pixels` (4 bytes per pixel, rows top to bottom,
// no padding). Refused as invalid input: a zero width or height, a size whose
// byte count does not fit, and a buffer shorter than width x height x 4 bytes.
// Bytes past that length are ignored.
Result<std::string> png_bytes(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);

// Writes png_bytes to `path`, replacing any file there whole; a refused size
// writes nothing.
Result<void> encode_png(const std::filesystem::path &path, std::span<const uint8_t> pixels,
                        uint32_t width, uint32_t height);

// Appends one chunk (length, type, data, CRC-32 of type and data) to `out`.
void write_png_chunk(std::string &out, std::string_view type, std::string_view data);

}  // namespace corvid
