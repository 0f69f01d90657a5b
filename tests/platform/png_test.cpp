// The PNG writer: one picture checked byte for byte, the stored-block layout at
// the 65,535-byte boundary, the icon size, pixels read back by Python's own
// zlib, and the sizes it refuses.
#include "platform/png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "support/temp_dir.h"

namespace corvid {
namespace {

std::string from_hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The reader script's JSON line for `file`; it writes the pixels it decoded to `raw`.
std::string read_back(const std::filesystem::path &file, const std::filesystem::path &raw) {
    const std::string cmd = std::string("python3 ") + CORVID_TEST_SCRIPTS + "/png_read.py '" + file.string() +
                            "' --raw '" + raw.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    char buf[512];
    while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

TEST(Png, OnePixelByteForByte) {
    // A transparent pixel keeps its colour bytes.
    const std::vector<uint8_t> pixel = {0x11, 0x22, 0x33, 0x00};
    auto png = png_bytes(pixel, 1, 1);
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(*png, from_hex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                             "00000010494441547801010500faff0011223300011500670eeef943"
                             "0000000049454e44ae426082"));
}

struct Shape {
    uint32_t width, height;
    std::string blocks;  // final-block bit of each stored block, as the reader lists them
    size_t file_size;    // 0: not checked
};

class PngShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(PngShapes, ReadBackByAnIndependentDecoder) {
    const Shape s = GetParam();
    std::vector<uint8_t> pixels(size_t{s.width} * s.height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
    test::TempDir dir;
    // An older, larger file at the path is replaced whole.
    test::write_file(dir / "p.png", std::string(200000, 'x'));
    ASSERT_TRUE(encode_png(dir / "p.png", pixels, s.width, s.height).ok());
    const std::string json = read_back(dir / "p.png", dir / "p.raw");
    EXPECT_NE(json.find("\"width\": " + std::to_string(s.width) + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"height\": " + std::to_string(s.height) + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"blocks\": " + s.blocks), std::string::npos) << json;
    if (s.file_size) {
        EXPECT_EQ(std::filesystem::file_size(dir / "p.png"), s.file_size);
    }
    EXPECT_EQ(test::read_file(dir / "p.raw"), std::string(pixels.begin(), pixels.end()));
}

INSTANTIATE_TEST_SUITE_P(Blocks, PngShapes,
                         ::testing::Values(Shape{1, 13107, "[1]", 0},          // raw data exactly 65,535 bytes
                                           Shape{16384, 1, "[0, 1]", 0},       // 65,537: a full block and 2 bytes
                                           Shape{64, 64, "[1]", 16516},        // the icon
                                           Shape{300, 200, "[0, 0, 0, 1]", 0}));

TEST(Png, RefusesSizesItCannotWrite) {
    const std::vector<uint8_t> four(4), sixteen(16);
    struct Case {
        std::span<const uint8_t> pixels;
        uint32_t width, height;
        ErrorKind kind;
    };
    const Case cases[] = {
        {four, 0, 1, ErrorKind::invalid_input},
        {four, 1, 0, ErrorKind::invalid_input},
        {sixteen, 2, 3, ErrorKind::invalid_input},                  // short buffer
        {four, 0xFFFFFFFFu, 0xFFFFFFFFu, ErrorKind::too_large},     // byte count overflows
        {four, 65536, 65536, ErrorKind::too_large},                 // past a chunk's length
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        auto r = encode_png(dir / "x.png", c.pixels, c.width, c.height);
        ASSERT_FALSE(r.ok()) << c.width << "x" << c.height;
        EXPECT_EQ(r.kind(), c.kind) << c.width << "x" << c.height;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
    }
}

TEST(Png, ExtraBytesPastThePictureAreIgnored) {
    const std::vector<uint8_t> a = {1, 2, 3, 4}, b = {1, 2, 3, 4, 9, 9};
    EXPECT_EQ(*png_bytes(a, 1, 1), *png_bytes(b, 1, 1));
}

TEST(Png, AFailedWriteIsReported) {
    const std::vector<uint8_t> px(4);
    auto r = encode_png("/nonexistent-folder/x.png", px, 1, 1);
    EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace corvid
