#ifndef N_TEXTURE_H
#define N_TEXTURE_H
// nTexture: an image for texturing, kept as 8-bit RGBA rows,
// first row at the top (texture coordinate v = 0).
//
// Loading reads BMP, PNG (and what else SDL_image reads).  An image whose
// alpha comes from a second file takes that file's grey value (its red
// channel) as alpha.  Images from SDL surfaces of any pixel format are
// converted.  The backend uploads the pixels when the texture is first used
// after a change.

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/ngfxresource.h"

struct SDL_Surface;

class nTexture : public nGfxResource {
public:
    nTexture() = default;

    // Load an image file (assigns expanded) and, when alphaFile is not
    // empty, its alpha from a second file of the same size.  On failure the
    // texture keeps what it had, the reason is in GetError(), and the
    // result is false.
    bool Load(const char* file, const char* alphaFile = nullptr);
    // Copy an SDL surface (any format).  False for a null or unreadable
    // surface.
    bool LoadSurface(SDL_Surface* surface);
    // Take pixels directly: w * h RGBA quadruples, first row at the top.
    bool SetPixels(int w, int h, const uint8_t* rgba);

    bool IsLoaded() const { return width > 0 && height > 0; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    const std::vector<uint8_t>& GetPixels() const { return pixels; }
    // One pixel as 0xRRGGBBAA (x from the left, y from the top); 0 outside.
    uint32_t GetPixel(int x, int y) const;
    const std::string& GetFileName() const { return fileName; }
    const std::string& GetError() const { return error; }

    // Build mip maps when uploading (smoother far away).
    void SetGenMipMaps(bool b) { genMipMaps = b; }
    bool GetGenMipMaps() const { return genMipMaps; }

    static nKernelServer* kernelServer;

private:
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::string fileName;
    std::string error;
    bool genMipMaps = false;
};

// Read an image file into RGBA rows (first row at the top).  False with a
// reason when the file cannot be read.
bool n_load_image_rgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgba, std::string& error);
// Convert an SDL surface into RGBA rows.
bool n_surface_to_rgba(SDL_Surface* s, int& w, int& h, std::vector<uint8_t>& rgba);
// Write 24-bit RGB rows (first row at the top, 3 bytes per pixel, no
// padding) as an uncompressed 24-bit BMP file, replaced atomically; false
// with why (what failed, the file and the system's text) when it cannot.
bool n_write_bmp24(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb,
                   std::string* why = nullptr);

#endif
