#ifndef N_BMPIMAGE_H
#define N_BMPIMAGE_H
// Windows bitmap files (.bmp) for dialog pictures and icons.
//
// Reads uncompressed bitmaps of 1, 4, 8, 16, 24 and 32 bits per pixel
// (also with bit-field masks), bottom-up or top-down, with the core, info,
// V4 and V5 headers.  Every size in the file is checked against the file's
// length before it is used; a bad file gives a clear reason, never a crash.

#include <cstdint>
#include <string>
#include <vector>

struct nBmpImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width*height*3 bytes, rows top to bottom

    // Pixel (x, y) from the top left as 0xRRGGBB.
    uint32_t Pixel(int x, int y) const;
};

// Load a file; false with the reason in *error.
bool nLoadBmp(const std::string& path, nBmpImage& out, std::string* error = nullptr);
// Decode bytes already in memory.
bool nDecodeBmp(const std::vector<uint8_t>& data, nBmpImage& out, std::string* error = nullptr);
// Write a 24-bit bitmap; false when the file cannot be written.
bool nSaveBmp(const std::string& path, const nBmpImage& img);

#endif
