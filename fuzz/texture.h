#ifndef HX_FUZZ_TEXTURE_H
#define HX_FUZZ_TEXTURE_H
// Shared by the texture targets: an image file read through the engine's
// texture loader (SDL_image, then the conversion to RGBA rows), with the
// same file as its own alpha image.
//
// Images that declare more than kMaxPixels pixels are skipped: the library
// allocates the whole surface from the header before it reads a pixel, and
// a run would only measure the machine's memory.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "gfx/ntexture.h"

namespace hxfuzz {

constexpr uint64_t kMaxPixels = 4096u * 4096u;

inline uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Loads the image; the caller has checked its kind and size.
inline void loadTexture(const uint8_t* data, size_t size, const char* extension) {
    static const bool quiet = (quietLog(), true);
    (void)quiet;
    const std::string file = scratchFile(std::string("image.") + extension);
    writeFile(file, data, size);
    nTexture texture;
    if (texture.Load(file.c_str(), file.c_str())) {
        HXFUZZ_CHECK(texture.GetWidth() > 0 && texture.GetHeight() > 0, "an image without pixels loaded");
        HXFUZZ_CHECK(texture.GetPixels().size() == (size_t)texture.GetWidth() * texture.GetHeight() * 4,
                     "the pixels do not fill the image");
        texture.GetPixel(texture.GetWidth() - 1, texture.GetHeight() - 1);
    }
}

}  // namespace hxfuzz

#endif
