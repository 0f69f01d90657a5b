// The program's icon, drawn in code at any square size: a dark rounded square
// holding an orange envelope with a white flap line, and optionally a red
// badge with a white ring in the top-right corner.
#pragma once

#include <cstdint>
#include <vector>

namespace corvid {

// size x size pixels, rows top to bottom, R G B A per pixel with straight
// alpha; uncovered pixels are (0, 0, 0, 0). Size 0 gives an empty result.
// The bytes are the same on every machine and with every optimisation: the
// arithmetic is single precision in a fixed order (the source file is built
// without floating-point contraction).
std::vector<uint8_t> draw_app_icon(uint32_t size, bool badge);

}  // namespace corvid
