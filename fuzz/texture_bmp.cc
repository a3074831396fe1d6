// BMP textures through the engine's texture loader (fuzz/texture.h).
//
// Input: the bytes of a BMP file (other inputs are skipped).

#include "texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return 0;
    // The size: 16-bit fields in the old 12-byte header, 32-bit ones after.
    uint64_t w, h;
    if (hxfuzz::le32(data + 14) == 12) {
        w = data[18] | data[19] << 8;
        h = data[20] | data[21] << 8;
    } else {
        w = (uint64_t)std::abs((int64_t)(int32_t)hxfuzz::le32(data + 18));
        h = (uint64_t)std::abs((int64_t)(int32_t)hxfuzz::le32(data + 22));
    }
    if (w * h > hxfuzz::kMaxPixels) return 0;
    hxfuzz::loadTexture(data, size, "bmp");
    return 0;
}
