// Bitmap files for dialog pictures: the pixel formats and bad files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialog/nbmpimage.h"

namespace {

// Builds a bitmap file: info header (40 bytes) unless core is set.
struct BmpBuilder {
    // Height is signed: a negative value marks a file whose first row is the top one. The defaults
    // give a 2 x 2 picture.
    int width = 2, height = 2, bpp = 24;
    uint32_t compression = 0;
    bool core = false;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    std::vector<uint32_t> masks;    // bit fields after the header
    std::vector<std::vector<uint8_t>> rows;  // file order, unpadded

    // Lays the parts down in file order: 14-byte file header, info or core header, masks, palette,
    // rows. Nothing is checked, so the caller keeps the fields consistent; a row longer than the
    // stride would be cut by the resize.
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> d;
        // Low byte first, as the format wants; put32 sends the low half before the high half for
        // the same reason.
        auto put16 = [&](uint32_t v) { d.push_back((uint8_t)v); d.push_back((uint8_t)(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
        size_t hdr = core ? 12 : 40;
        size_t pal = palette.size() * (core ? 3 : 4);
        // Where the pixels start. The defaults give 14 + 40 = 54, the 5-6-5 case adds three masks
        // and gets 66, and the core case with four 3-byte entries gets 14 + 12 + 12 = 38.
        size_t offset = 14 + hdr + masks.size() * 4 + pal;
        // Rows are rounded up to whole 32-bit words. Two pixels of 24 bits are 48 bits, (48 + 31)
        // / 32 = 2 words, so 8 bytes; nine pixels of 1 bit take 4 bytes.
        size_t stride = (((size_t)width * bpp + 31) / 32) * 4;
        d.push_back('B');
        d.push_back('M');
        put32((uint32_t)(offset + stride * rows.size()));
        put32(0);
        put32((uint32_t)offset);
        put32((uint32_t)hdr);
        if (core) {
            put16((uint32_t)width);
            put16((uint32_t)(uint16_t)height);
            put16(1);
            put16((uint32_t)bpp);
        } else {
            put32((uint32_t)width);
            // A negative height goes out in two's complement, so -2 becomes 0xFFFFFFFE.
            put32((uint32_t)height);
            put16(1);
            put16((uint32_t)bpp);
            put32(compression);
            put32(0);
            put32(2835);
            put32(2835);
            put32((uint32_t)palette.size());
            put32(0);
        }
        for (uint32_t m : masks) put32(m);
        // Entries are stored blue, green, red. The info header pads each one to four bytes, the
        // core header does not, which is why pal counts 4 or 3 per entry.
        for (uint32_t c : palette) {
            d.push_back((uint8_t)c);
            d.push_back((uint8_t)(c >> 8));
            d.push_back((uint8_t)(c >> 16));
            if (!core) d.push_back(0);
        }
        for (const auto& r : rows) {
            std::vector<uint8_t> padded = r;
            padded.resize(stride, 0);
            d.insert(d.end(), padded.begin(), padded.end());
        }
        return d;
    }
};

TEST(Bmp, PixelFormatsDecodeToTheSameImage) {
    // Expected image, top row first: red green / blue white.
    const uint32_t want[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    std::vector<std::pair<std::string, BmpBuilder>> cases;
    {
        BmpBuilder b;  // 24 bits, bottom-up
        // The bottom row comes first: blue and white, then red and green, each pixel as blue,
        // green, red bytes.
        b.rows = {{0xFF, 0, 0, 0xFF, 0xFF, 0xFF}, {0, 0, 0xFF, 0, 0xFF, 0}};
        cases.push_back({"24-bit", b});
    }
    {
        BmpBuilder b;  // 24 bits, top-down
        b.height = -2;
        b.rows = {{0, 0, 0xFF, 0, 0xFF, 0}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF}};
        cases.push_back({"24-bit top-down", b});
    }
    {
        BmpBuilder b;  // 8-bit palette
        b.bpp = 8;
        b.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        b.rows = {{2, 3}, {0, 1}};
        cases.push_back({"8-bit", b});
    }
    {
        BmpBuilder b;  // 4-bit palette
        b.bpp = 4;
        b.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        // The high nibble is the left pixel: 0x23 means entry 2, then entry 3.
        b.rows = {{0x23}, {0x01}};
        cases.push_back({"4-bit", b});
    }
    {
        BmpBuilder b;  // core header, 8-bit palette of 3-byte entries
        b.core = true;
        b.bpp = 8;
        b.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        b.rows = {{2, 3}, {0, 1}};
        cases.push_back({"core header", b});
    }
    {
        BmpBuilder b;  // 16 bits, 5-5-5
        b.bpp = 16;
        // Read low byte first, the words are 0x001F blue, 0x7FFF white, 0x7C00 red and 0x03E0
        // green. The largest 5-bit value, 31, must come out as 255 to match the expected image.
        b.rows = {{0x1F, 0x00, 0xFF, 0x7F}, {0x00, 0x7C, 0xE0, 0x03}};
        cases.push_back({"16-bit 555", b});
    }
    {
        BmpBuilder b;  // 16 bits with 5-6-5 bit fields
        b.bpp = 16;
        b.compression = 3;
        // Green has six bits here. A decoder that ignored the masks would read 0xF800 as 5-5-5 and
        // not get pure red.
        b.masks = {0xF800, 0x07E0, 0x001F};
        b.rows = {{0x1F, 0x00, 0xFF, 0xFF}, {0x00, 0xF8, 0xE0, 0x07}};
        cases.push_back({"16-bit 565", b});
    }
    {
        BmpBuilder b;  // 32 bits, blue green red unused
        b.bpp = 32;
        b.rows = {{0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0}};
        cases.push_back({"32-bit", b});
    }
    for (auto& [name, b] : cases) {
        nBmpImage img;
        std::string err;
        ASSERT_TRUE(nDecodeBmp(b.build(), img, &err)) << name << ": " << err;
        ASSERT_EQ(img.width, 2) << name;
        ASSERT_EQ(img.height, 2) << name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(img.Pixel(x, y), want[y][x]) << name << " at " << x << "," << y;
    }

    // One bit per pixel, 9 pixels wide (the row spills into a second byte).
    BmpBuilder mono;
    mono.width = 9;
    mono.height = 1;
    mono.bpp = 1;
    mono.palette = {0x000000, 0xFFFFFF};
    mono.rows = {{0xA5, 0x80}};  // 1010 0101 1
    nBmpImage img;
    ASSERT_TRUE(nDecodeBmp(mono.build(), img));
    std::string bits;
    for (int x = 0; x < 9; ++x) bits += img.Pixel(x, 0) ? '1' : '0';
    EXPECT_EQ(bits, "101001011");
}

TEST(Bmp, BadFilesGiveReasonsNotCrashes) {
    BmpBuilder good;
    good.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    // 70 bytes: 54 of headers and two rows of 8. The cases below each change a copy of it.
    std::vector<uint8_t> base = good.build();

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* reason;
    };
    // Writes v low byte first into a copy of base. Offsets used below: 10 pixel offset, 14 header
    // size, 18 width, 22 height, 30 compression, 46 palette count; byte 28 holds the bits per
    // pixel.
    auto patched32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> d = base;
        for (int i = 0; i < 4; ++i) d[at + i] = (uint8_t)(v >> (8 * i));
        return d;
    };
    // Each entry spoils one thing, except that the compression and palette cases also set 8 bits
    // per pixel, so that those fields apply. The offset 0xFFFFFFF0 would wrap if the row bytes
    // were added to it in 32 bits.
    const Case cases[] = {
        {"empty", [] { return std::vector<uint8_t>{}; }, "not a bitmap"},
        {"wrong magic", [&] { auto d = base; d[0] = 'P'; return d; }, "not a bitmap"},
        {"truncated pixels", [&] { auto d = base; d.resize(d.size() - 3); return d; }, "pixel data is truncated"},
        {"header cut", [&] { auto d = base; d.resize(30); return d; }, "header is truncated"},
        {"huge width", [&] { return patched32(18, 100000); }, "size out of range"},
        {"zero height", [&] { return patched32(22, 0); }, "size out of range"},
        {"width overflow", [&] { return patched32(18, 0x80000000u); }, "size out of range"},
        {"offset past end", [&] { return patched32(10, 0xFFFFFFF0u); }, "pixel data is truncated"},
        {"rle", [&] { auto d = patched32(30, 1); d[28] = 8; return d; }, "compressed bitmaps are not supported"},
        {"odd depth", [&] { auto d = base; d[28] = 7; return d; }, "unsupported bits per pixel: 7"},
        {"palette too large", [&] { auto d = patched32(46, 100000); d[28] = 8; return d; }, "palette too large"},
        {"unknown header", [&] { return patched32(14, 20); }, "unknown bitmap header"},
    };
    for (const Case& c : cases) {
        nBmpImage img;
        // A marker value: a failed decode must leave the caller's image as it was.
        img.width = 5;
        std::string err;
        EXPECT_FALSE(nDecodeBmp(c.make(), img, &err)) << c.name;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(img.width, 5) << c.name;  // untouched
    }
}

TEST(Bmp, SaveAndLoadRoundTrip) {
    char path[] = "/tmp/hxbmpXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    nBmpImage img;
    img.width = 3;
    img.height = 5;  // odd width: rows are padded
    for (int i = 0; i < 15; ++i) {
        // The 45 bytes are all different, from 0 to 142, so swapped channels, rows or columns
        // would show in the comparison.
        img.rgb.push_back((uint8_t)(i * 10));
        img.rgb.push_back((uint8_t)(i * 10 + 1));
        img.rgb.push_back((uint8_t)(i * 10 + 2));
    }
    ASSERT_TRUE(nSaveBmp(path, img));
    nBmpImage back;
    std::string err;
    ASSERT_TRUE(nLoadBmp(path, back, &err)) << err;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.rgb, img.rgb);
    unlink(path);
    // The path has just been unlinked, so the load has to fail at opening the file.
    EXPECT_FALSE(nLoadBmp(path, back, &err));
    EXPECT_NE(err.find("cannot open"), std::string::npos);
    EXPECT_FALSE(nSaveBmp("/nonexistent-dir/x.bmp", img));
}

}  // namespace
