// The DIB reader as a table of blocks: 24 and 32 bits, both row orders, all
// alpha zero or some kept, a BI_BITFIELDS gap, pixels taken from the block's
// end, and the blocks it refuses.
#include "platform/clipboard_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace corvid {
namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 40-byte header for width x height at `bits`, then `extra` bytes (colour
// masks, a colour table, a gap), then the rows as given.
Bytes dib(int32_t width, int32_t height, uint16_t bits, const Bytes &rows, uint32_t compression = 0,
          uint32_t colours = 0, size_t extra = 0, uint32_t header = 40) {
    Bytes b(40 + extra + rows.size(), 0);
    put32(b, 0, header);
    put32(b, 4, static_cast<uint32_t>(width));
    put32(b, 8, static_cast<uint32_t>(height));
    b[12] = 1;
    b[14] = static_cast<uint8_t>(bits);
    put32(b, 16, compression);
    put32(b, 32, colours);
    std::copy(rows.begin(), rows.end(), b.begin() + static_cast<std::ptrdiff_t>(40 + extra));
    return b;
}

// Two rows of one 24-bit pixel each (stride 4): red above blue when read top-down.
const Bytes kRows24 = {0, 0, 255, 0, 255, 0, 0, 0};  // B G R pad: red, then blue
const Bytes kRedOverBlue = {255, 0, 0, 255, 0, 0, 255, 255};
const Bytes kBlueOverRed = {0, 0, 255, 255, 255, 0, 0, 255};

TEST(ReadDib, Table) {
    const struct {
        const char *name;
        Bytes block;
        std::optional<DibPicture> want;
    } cases[] = {
        {"24 bits top-down", dib(1, -2, 24, kRows24), DibPicture{kRedOverBlue, 1, 2}},
        {"24 bits bottom-up", dib(1, 2, 24, kRows24), DibPicture{kBlueOverRed, 1, 2}},
        {"32 bits, every alpha 0: opaque", dib(2, -1, 32, {1, 2, 3, 0, 4, 5, 6, 0}),
         DibPicture{{3, 2, 1, 255, 6, 5, 4, 255}, 2, 1}},
        {"32 bits, some alpha kept", dib(2, -1, 32, {1, 2, 3, 0, 4, 5, 6, 128}),
         DibPicture{{3, 2, 1, 0, 6, 5, 4, 128}, 2, 1}},
        {"BI_BITFIELDS masks after a 40-byte header", dib(1, -1, 32, {1, 2, 3, 9}, 3, 0, 12),
         DibPicture{{3, 2, 1, 9}, 1, 1}},
        {"colour table counted", dib(1, -1, 24, {1, 2, 3, 0}, 0, 2, 8), DibPicture{{3, 2, 1, 255}, 1, 1}},
        {"a short colour table: pixels from the end", dib(1, -1, 24, {1, 2, 3, 0}, 0, 2, 4),
         DibPicture{{3, 2, 1, 255}, 1, 1}},
        {"a header that claims too much: pixels from the end", dib(1, -1, 24, {1, 2, 3, 0}, 0, 50),
         DibPicture{{3, 2, 1, 255}, 1, 1}},
        {"odd width: rows padded to 4 bytes", dib(3, -1, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}),
         DibPicture{{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}, 3, 1}},
        {"too few pixel bytes", dib(4, 4, 24, {1, 2, 3}), std::nullopt},
        {"16 bits", dib(1, 1, 16, {1, 2, 3, 4}), std::nullopt},
        {"width 0", dib(0, 1, 24, {1, 2, 3, 4}), std::nullopt},
        {"negative width", dib(-1, 1, 24, {1, 2, 3, 4}), std::nullopt},
        {"height 0", dib(1, 0, 24, {1, 2, 3, 4}), std::nullopt},
        {"wider than 20000", dib(20001, 1, 24, Bytes(60004)), std::nullopt},
        {"taller than 20000", dib(1, -20001, 24, Bytes(80004)), std::nullopt},
        {"header alone", Bytes(40, 0), std::nullopt},
        {"nothing", Bytes{}, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(read_dib(c.block), c.want) << c.name;
}

}  // namespace
}  // namespace corvid
