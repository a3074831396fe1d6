// PNG textures through the engine's texture loader (fuzz/texture.h).
//
// Input: the bytes of a PNG file (other inputs are skipped).

#include <cstring>

#include "texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 24 || memcmp(data, signature, 8) != 0) return 0;
    // The size from the first chunk (the header chunk comes first).
    uint64_t w = hxfuzz::be32(data + 16), h = hxfuzz::be32(data + 20);
    if (w * h > hxfuzz::kMaxPixels) return 0;
    hxfuzz::loadTexture(data, size, "png");
    return 0;
}
