/*
 * Decodes uncompressed bitmaps into tightly packed RGB bytes, top row first, and writes such
 * images back as 24-bit bitmaps. nLoadBmp reads the whole file and leaves the parsing to
 * nDecodeBmp, which takes the header, then the masks or palette, then the pixels, each stage
 * relying on bounds tested before it. Decoded colours pass through a packed 0x00RRGGBB value. A
 * failed decode leaves the caller's image untouched.
 */
#include "dialog/nbmpimage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "os/nsafefile.h"

namespace {

// Bounds the arithmetic as well as the memory: at the limit the RGB buffer takes 16384 * 16384 * 3
// = 805306368 bytes, which still fits 32 bits.
constexpr int kMaxSide = 16384;

// Both readers take little-endian values and do no bounds check; the caller must have tested the
// size.
uint32_t rd16(const std::vector<uint8_t>& d, size_t o) { return (uint32_t)d[o] | ((uint32_t)d[o + 1] << 8); }
uint32_t rd32(const std::vector<uint8_t>& d, size_t o) {
    return (uint32_t)d[o] | ((uint32_t)d[o + 1] << 8) | ((uint32_t)d[o + 2] << 16) | ((uint32_t)d[o + 3] << 24);
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Scale a masked channel value to 0..255.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    // An absent channel reads as 0; without this test the loop below would never end.
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    uint32_t v = (pixel >> shift) & mask;
    // Adding half the mask rounds to nearest. With mask 0x7C00 the shift is 10 and the mask
    // becomes 31, so 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
    return (uint8_t)((v * 255u + mask / 2) / mask);
}

}  // namespace

uint32_t nBmpImage::Pixel(int x, int y) const {
    // Outside the image the result is 0, the same as a black pixel.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    size_t o = ((size_t)y * (size_t)width + (size_t)x) * 3;
    return ((uint32_t)rgb[o] << 16) | ((uint32_t)rgb[o + 1] << 8) | rgb[o + 2];
}

bool nDecodeBmp(const std::vector<uint8_t>& d, nBmpImage& out, std::string* error) {
    // 26 bytes are the 14-byte file header plus the smallest info header (12), enough for the
    // fixed reads up to the 12-byte branch.
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return fail(error, "not a bitmap file");
    uint32_t dataOffset = rd32(d, 10);
    uint32_t hdrSize = rd32(d, 14);
    if (hdrSize != 12 && hdrSize < 40) return fail(error, "unknown bitmap header");
    // Summed in 64 bits so that a huge header size cannot wrap. For headers of 40 bytes or more
    // this also covers the reads up to offset 49.
    if (14ull + hdrSize > d.size()) return fail(error, "bitmap header is truncated");

    int64_t width, height;
    uint32_t bpp, compression = 0, colorsUsed = 0;
    size_t paletteEntry = 4;
    if (hdrSize == 12) {
        width = rd16(d, 18);
        height = (int16_t)rd16(d, 20);
        bpp = rd16(d, 24);
        paletteEntry = 3;
    } else {
        width = (int32_t)rd32(d, 18);
        height = (int32_t)rd32(d, 22);
        bpp = rd16(d, 28);
        compression = rd32(d, 30);
        colorsUsed = rd32(d, 46);
    }
    bool topDown = height < 0;
    // A negative height marks rows stored top first. The value is held in 64 bits, so even the
    // lowest 32-bit height can be negated.
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return fail(error, "bitmap size out of range");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail(error, "unsupported bits per pixel: " + std::to_string(bpp));

    // Channel masks for 16 and 32 bits.
    uint32_t rm = 0, gm = 0, bm = 0;
    if (compression == 3 || compression == 6) {  // bit fields
        if (bpp != 16 && bpp != 32) return fail(error, "bit fields need 16 or 32 bits per pixel");
        size_t mo = 14 + 40;  // masks follow an info header, or sit inside V4/V5
        // Tested separately because with a 40-byte header the masks lie beyond the part already
        // checked.
        if (mo + 12 > d.size()) return fail(error, "bitmap masks are truncated");
        rm = rd32(d, mo);
        gm = rd32(d, mo + 4);
        bm = rd32(d, mo + 8);
    } else if (compression == 0) {
        if (bpp == 16) {
            rm = 0x7C00;
            gm = 0x03E0;
            bm = 0x001F;
        } else if (bpp == 32) {
            rm = 0x00FF0000;
            gm = 0x0000FF00;
            bm = 0x000000FF;
        }
    } else {
        return fail(error, "compressed bitmaps are not supported");
    }

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // A count of 0 means the full palette for the depth, for example 16 entries at 4 bits.
        uint32_t n = colorsUsed ? colorsUsed : (1u << bpp);
        if (n > 256) return fail(error, "bitmap palette too large");
        // Example: with a 40-byte header the palette starts at 54; pixels at 118 leave room for
        // (118 - 54) / 4 = 16 entries, even if 256 were implied.
        size_t po = 14 + hdrSize;
        // Files that store fewer entries than the depth allows say so by
        // where their pixels begin.
        if (dataOffset > po && dataOffset <= d.size()) n = std::min<uint32_t>(n, (uint32_t)((dataOffset - po) / paletteEntry));
        if (po + (size_t)n * paletteEntry > d.size()) return fail(error, "bitmap palette is truncated");
        for (uint32_t i = 0; i < n; ++i) {
            size_t o = po + (size_t)i * paletteEntry;
            palette.push_back(((uint32_t)d[o + 2] << 16) | ((uint32_t)d[o + 1] << 8) | d[o]);
        }
    }

    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes.
    size_t stride = (((size_t)width * bpp + 31) / 32) * 4;
    // The offset is tested first, so the subtraction cannot wrap.
    if (dataOffset > d.size() || (size_t)height * stride > d.size() - dataOffset)
        return fail(error, "bitmap pixel data is truncated");

    nBmpImage img;
    img.width = (int)width;
    img.height = (int)height;
    img.rgb.assign((size_t)width * (size_t)height * 3, 0);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* src = d.data() + dataOffset + (size_t)row * stride;
        // Bottom-up files start with the last row: at height 3, row 0 lands at y = 2.
        int64_t y = topDown ? row : height - 1 - row;
        uint8_t* dst = img.rgb.data() + (size_t)y * (size_t)width * 3;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t c = 0;
            if (bpp <= 8) {
                size_t bit = (size_t)x * bpp;
                // The leftmost pixel sits in the high bits. At 4 bits, x = 0 shifts by 4 and x = 1
                // by 0, both in byte 0.
                uint32_t idx = (src[bit / 8] >> (8 - bpp - (bit % 8))) & ((1u << bpp) - 1);
                // A shortened palette can be smaller than the index range; such indices turn
                // black.
                c = idx < palette.size() ? palette[idx] : 0;
            } else if (bpp == 24) {
                const uint8_t* p = src + x * 3;
                c = ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
            } else {
                const uint8_t* p = src + x * (bpp / 8);
                uint32_t v = bpp == 16 ? (uint32_t)p[0] | ((uint32_t)p[1] << 8)
                                       : (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
                // Bits outside the three masks, such as an alpha byte, are dropped.
                c = ((uint32_t)channel(v, rm) << 16) | ((uint32_t)channel(v, gm) << 8) | channel(v, bm);
            }
            dst[x * 3] = (uint8_t)(c >> 16);
            dst[x * 3 + 1] = (uint8_t)(c >> 8);
            dst[x * 3 + 2] = (uint8_t)c;
        }
    }
    out = std::move(img);
    return true;
}

bool nLoadBmp(const std::string& path, nBmpImage& out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return fail(error, "cannot open \"" + path + "\"");
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return fail(error, "cannot read \"" + path + "\"");
    // Collected locally so that the path can be put in front, and error may still be null.
    std::string why;
    if (!nDecodeBmp(data, out, &why)) return fail(error, "\"" + path + "\": " + why);
    return true;
}

bool nSaveBmp(const std::string& path, const nBmpImage& img) {
    // A buffer shorter than the dimensions claim is refused, since the copy loop below trusts
    // them.
    if (img.width <= 0 || img.height <= 0 || img.rgb.size() < (size_t)img.width * img.height * 3) return false;
    // The same padding as in the decoder: width 5 gives 15 bytes, rounded up to 16.
    size_t stride = ((size_t)img.width * 3 + 3) & ~(size_t)3;
    size_t size = 54 + stride * img.height;
    // Zero filling supplies the row padding and the header fields not written below, among them
    // compression 0.
    std::vector<uint8_t> d(size, 0);
    auto w16 = [&](size_t o, uint32_t v) { d[o] = (uint8_t)v; d[o + 1] = (uint8_t)(v >> 8); };
    auto w32 = [&](size_t o, uint32_t v) { w16(o, v & 0xFFFF); w16(o + 2, v >> 16); };
    d[0] = 'B';
    d[1] = 'M';
    w32(2, (uint32_t)size);
    w32(10, 54);
    w32(14, 40);
    w32(18, (uint32_t)img.width);
    w32(22, (uint32_t)img.height);
    w16(26, 1);
    w16(28, 24);
    w32(34, (uint32_t)(stride * img.height));
    for (int y = 0; y < img.height; ++y) {
        // The positive height in the header declares bottom-up rows, so y = 0 goes to the end of
        // the file.
        uint8_t* dst = d.data() + 54 + (size_t)(img.height - 1 - y) * stride;
        const uint8_t* src = img.rgb.data() + (size_t)y * img.width * 3;
        for (int x = 0; x < img.width; ++x) {
            // The file stores blue first, so red and blue change places.
            dst[x * 3] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3];
        }
    }
    return nReplaceFile(path, d.data(), d.size()).ok;
}
