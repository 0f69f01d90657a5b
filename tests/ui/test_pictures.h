// Small pictures for page tests: a PNG of one colour and base64 for data: addresses.
#pragma once

#include <cstdint>
#include <string>

namespace corvid::test {

// A w × h PNG filled with one opaque colour (red unless told).
std::string png(int w, int h, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0);
std::string base64(const std::string &bytes);
// A data: address of such a PNG.
std::string png_address(int w, int h, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0);

}  // namespace corvid::test
