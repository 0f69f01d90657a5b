// The PNG writer: stored deflate blocks, zlib's CRC-32 and Adler-32.
#include "platform/png.h"

#include <zlib.h>

#include <algorithm>

#include "platform/file_io.h"

namespace corvid {
namespace {

// A stored deflate block gives its length in 16 bits, so longer data has to be split over several
// blocks.
constexpr size_t kStoredBlockMax = 65535;

// PNG lengths, sizes and checksums go most significant byte first, and so does zlib's closing
// Adler-32.
void put_be32(std::string &out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// Continues one running CRC over both pieces, so type and data need not be joined in a new buffer
// first.
uint32_t crc_of(std::string_view a, std::string_view b) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(a.data()), static_cast<uInt>(a.size()));
    // zlib reads a null buffer as "give the initial value": empty data adds nothing.
    if (!b.empty()) crc = crc32_z(crc, reinterpret_cast<const Bytef *>(b.data()), b.size());
    return static_cast<uint32_t>(crc);
}

}  // namespace

// The length counts the data alone, while the CRC covers type and data. `data` must stay within
// PNG's 31-bit limit, since its size is cast to 32 bits unchecked; png_bytes makes sure of that
// for its own chunks.
void write_png_chunk(std::string &out, std::string_view type, std::string_view data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.append(type);
    out.append(data);
    put_be32(out, crc_of(type, data));
}

Result<std::string> png_bytes(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return fail(ErrorKind::invalid_input, "PNG: empty picture");
    // The row and raw sizes must fit both size_t and a PNG chunk's 31-bit length.
    const uint64_t row = uint64_t{width} * 4;
    // Checked by division first: (row + 1) x height may not fit 64 bits.
    if (uint64_t{height} > 0x7FFFFFFFu / (row + 1)) return fail(ErrorKind::too_large, "PNG: picture too large");
    const uint64_t raw_size = (row + 1) * uint64_t{height};
    // Rounds up. For 200 x 100 pixels, row is 800 and raw_size 80100, which takes 2 blocks;
    // idat_size is then 2 + 10 + 80100 + 4 = 80116.
    const uint64_t blocks = (raw_size + kStoredBlockMax - 1) / kStoredBlockMax;
    const uint64_t idat_size = 2 + blocks * 5 + raw_size + 4;
    if (idat_size > 0x7FFFFFFFu) return fail(ErrorKind::too_large, "PNG: picture too large");
    if (pixels.size() < row * height) return fail(ErrorKind::invalid_input, "PNG: pixel buffer too short");

    std::string raw;
    raw.reserve(static_cast<size_t>(raw_size));
    for (uint32_t y = 0; y < height; ++y) {
        // Each row starts with its filter type; 0 means the pixels follow unchanged. This is the 1
        // in row + 1.
        raw.push_back('\0');
        const auto *start = pixels.data() + static_cast<size_t>(row) * y;
        raw.append(reinterpret_cast<const char *>(start), static_cast<size_t>(row));
    }

    std::string z;
    z.reserve(static_cast<size_t>(idat_size));
    // The zlib header: deflate with a 32 KiB window. Read as one big-endian number, the two bytes
    // must be a multiple of 31 (0x7801 = 31 x 991).
    z.push_back('\x78');
    z.push_back('\x01');
    for (size_t done = 0; done < raw.size();) {
        const size_t len = std::min(kStoredBlockMax, raw.size() - done);
        const bool last = done + len == raw.size();
        // The low bit marks the final block, and the two type bits above it are 0 for stored.
        z.push_back(last ? '\x01' : '\x00');
        // Unlike the PNG fields, deflate's length is low byte first, followed by its complement as
        // a check.
        z.push_back(static_cast<char>(len & 0xFF));
        z.push_back(static_cast<char>(len >> 8));
        z.push_back(static_cast<char>(~len & 0xFF));
        z.push_back(static_cast<char>((~len >> 8) & 0xFF));
        z.append(raw, done, len);
        done += len;
    }
    uLong adler = adler32(0L, Z_NULL, 0);
    // The checksum covers the uncompressed rows with their filter bytes, not the block headers.
    adler = adler32_z(adler, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
    put_be32(z, static_cast<uint32_t>(adler));

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // 8 bits per channel, colour type 6 (RGBA), then default compression and filter methods and no
    // interlacing. The explicit length keeps the zero bytes.
    ihdr.append(std::string_view("\x08\x06\x00\x00\x00", 5));
    write_png_chunk(out, "IHDR", ihdr);
    write_png_chunk(out, "IDAT", z);
    write_png_chunk(out, "IEND", {});
    return out;
}

Result<void> encode_png(const std::filesystem::path &path, std::span<const uint8_t> pixels,
                        uint32_t width, uint32_t height) {
    CORVID_TRY(auto bytes, png_bytes(pixels, width, height));
    return write_whole_file(path, bytes);
}

}  // namespace corvid
