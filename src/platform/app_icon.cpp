// The drawn program icon. Every value is a 32-bit float computed in the order
// written, with the constants below given bit for bit: that, and building
// this file with -ffp-contract=off (GCC ignores the FP_CONTRACT pragma, so a
// fused multiply-add could otherwise change a sample on an FMA machine),
// keeps the pixels identical across compilers and optimisation levels.
#include "platform/app_icon.h"

#include <algorithm>
#include <cmath>

namespace corvid {
namespace {

// 1 - 0.22 in single precision, rounded up: the right edge of the rounded
// corners' centres.
constexpr float k078 = 0x1.8f5c2ap-1f;       // 0.78000003
constexpr float k004 = 0x1.47ae16p-5f;       // 0.2 * 0.2 = 0.040000003
constexpr float k033 = 0x1.51eb84p-2f;       // 0.32999998: the flap's run across
constexpr float k01714 = 0x1.5f06f4p-3f;     // 0.33^2 + 0.25^2 = 0.17139998

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kBody{38, 40, 45};
constexpr Rgb kEnvelope{255, 121, 0};
constexpr Rgb kFlap{255, 255, 255};
constexpr Rgb kBadgeDot{232, 17, 35};
constexpr Rgb kBadgeRing{255, 255, 255};

float clampf(float a, float lo, float hi) { return std::min(std::max(a, lo), hi); }
float sq(float a) { return a * a; }

// The colour of one sub-sample at (u, v), or none.
const Rgb *sample(float u, float v, float flap_half_width, bool badge) {
    const Rgb *c = nullptr;
    if (u >= 0.02f && u <= 0.98f && v >= 0.02f && v <= 0.98f &&
        sq(u - clampf(u, 0.22f, k078)) + sq(v - clampf(v, 0.22f, k078)) <= k004)
        c = &kBody;
    if (u >= 0.15f && u <= 0.85f && v >= 0.27f && v <= 0.75f &&
        sq(u - clampf(u, 0.22f, k078)) + sq(v - clampf(v, 0.34f, 0.68f)) <= 0.0049f) {
        const float q = (v - 0.3f) * 0.25f;
        const float t1 = clampf((q + (u - 0.17f) * k033) / k01714, 0.0f, 1.0f);
        const float d1 = std::sqrt(sq(u - (t1 * k033 + 0.17f)) + sq(v - (t1 * 0.25f + 0.3f)));
        const float t2 = clampf((q - (u - 0.83f) * k033) / k01714, 0.0f, 1.0f);
        const float d2 = std::sqrt(sq((t2 * k033 - 0.83f) + u) + sq(v - (t2 * 0.25f + 0.3f)));
        c = (d1 < flap_half_width || d2 < flap_half_width) ? &kFlap : &kEnvelope;
    }
    if (badge) {
        const float r2 = sq(u - 0.8f) + sq(v - 0.2f);
        if (r2 < 0.0324f)
            c = &kBadgeDot;
        else if (r2 < 0.0484f)
            c = &kBadgeRing;
    }
    return c;
}

uint8_t to_byte(float value) { return static_cast<uint8_t>(clampf(value, 0.0f, 255.0f)); }

}  // namespace

std::vector<uint8_t> draw_app_icon(uint32_t size, bool badge) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4, 0);
    const float n = static_cast<float>(size);
    const float flap = size < 21 ? 0.065f : 0.045f;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            int k = 0;
            float sr = 0, sg = 0, sb = 0;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    const float u = (((static_cast<float>(i) + 0.5f) * 0.25f) + static_cast<float>(x)) / n;
                    const float v = (((static_cast<float>(j) + 0.5f) * 0.25f) + static_cast<float>(y)) / n;
                    if (const Rgb *c = sample(u, v, flap, badge)) {
                        ++k;
                        sr += c->r, sg += c->g, sb += c->b;
                    }
                }
            }
            if (k == 0) continue;
            const float sa = 255.0f * static_cast<float>(k);
            const float m = 255.0f / sa;
            uint8_t *p = &px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = to_byte(m * sr);
            p[1] = to_byte(m * sg);
            p[2] = to_byte(m * sb);
            p[3] = to_byte(sa * 0.0625f);
        }
    }
    return px;
}

}  // namespace corvid
