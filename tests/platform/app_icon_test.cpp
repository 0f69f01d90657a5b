// The drawn icon: probe pixels at the sizes its callers use, the badge over
// body and transparent corner, clear corners, the flap line's two widths and
// the coverage arithmetic of edge pixels.
#include "platform/app_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace corvid {
namespace {

using Pixel = std::array<int, 4>;

Pixel at(const std::vector<uint8_t> &px, uint32_t size, uint32_t row, uint32_t col) {
    const size_t i = (static_cast<size_t>(row) * size + col) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST(AppIcon, ProbePixels) {
    struct Case {
        uint32_t size;
        bool badge;
        uint32_t row, col;
        Pixel want;
    };
    const Case cases[] = {
        {64, false, 32, 32, {255, 255, 255, 255}},  // on the flap line near its lower point
        {32, true, 6, 25, {232, 17, 35, 255}},      // the badge's dot
        {32, false, 6, 25, {38, 40, 45, 255}},      // the same pixel is body without it
        {32, false, 14, 9, {255, 188, 127, 255}},   // half envelope, half flap line
        {32, true, 14, 9, {255, 188, 127, 255}},    // the badge leaves the envelope alone
        {32, false, 20, 16, {255, 121, 0, 255}},    // plain envelope, below the flap line
        {32, false, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const auto px = draw_app_icon(c.size, c.badge);
        ASSERT_EQ(px.size(), size_t{c.size} * c.size * 4);
        EXPECT_EQ(at(px, c.size, c.row, c.col), c.want)
            << "size " << c.size << " badge " << c.badge << " at (" << c.row << ", " << c.col << ")";
    }
}

TEST(AppIcon, BadgeCoversTheTransparentCornerAndItsRingIsWhite) {
    // The ring runs out to 0.22 of the size from (0.8, 0.2): it reaches past the
    // body's rounded corner, where without the badge nothing is drawn.
    const uint32_t n = 64;
    const auto plain = draw_app_icon(n, false);
    const auto badged = draw_app_icon(n, true);
    EXPECT_EQ(at(plain, n, 4, 59)[3], 0);
    EXPECT_GT(at(badged, n, 4, 59)[3], 0);
    // Straight up from the centre, 0.2 of the size: inside the ring (0.18 to 0.22).
    EXPECT_EQ(at(badged, n, 0, 51), (Pixel{255, 255, 255, 255}));
    // The centre is the dot.
    EXPECT_EQ(at(badged, n, 12, 51), (Pixel{232, 17, 35, 255}));
}

TEST(AppIcon, CornersClearFromTwentyPixels) {
    for (uint32_t n : {20u, 21u, 32u, 48u, 64u, 256u})
        for (bool badge : {false, true}) {
            const auto px = draw_app_icon(n, badge);
            for (auto [r, c] : {std::pair{0u, 0u}, {0u, n - 1}, {n - 1, 0u}, {n - 1, n - 1}})
                EXPECT_EQ(at(px, n, r, c), (Pixel{0, 0, 0, 0})) << n << " " << badge << " (" << r << "," << c << ")";
        }
}

TEST(AppIcon, FlapLineIsThickerAtTwentyPixelsAndBelow) {
    // Count the flap's share of the picture: the same shapes at 20 and 21
    // pixels, but the line's half-width goes from 0.065 to 0.045 of the size.
    const auto white_share = [](uint32_t n) {
        const auto px = draw_app_icon(n, false);
        double white = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i + 3] > 0) white += (px[i + 1] - 121) / (255.0 - 121) * px[i + 3] / 255.0 / (n * n);
        return white;
    };
    EXPECT_GT(white_share(20), white_share(21) * 1.2);
}

TEST(AppIcon, EdgeAlphaIsWholeSixteenthsOfCoverage) {
    std::set<int> allowed;
    for (int k = 0; k <= 16; ++k) allowed.insert(255 * k / 16);
    for (uint32_t n : {16u, 33u})
        for (bool badge : {false, true}) {
            const auto px = draw_app_icon(n, badge);
            std::set<int> seen;
            for (size_t i = 3; i < px.size(); i += 4) seen.insert(px[i]);
            for (int a : seen) EXPECT_TRUE(allowed.count(a)) << "alpha " << a << " at size " << n;
            EXPECT_GT(seen.size(), 3u) << "edges are partly covered";
        }
}

TEST(AppIcon, SizeZeroIsEmpty) { EXPECT_TRUE(draw_app_icon(0, true).empty()); }

}  // namespace
}  // namespace corvid
