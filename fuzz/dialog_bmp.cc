// The dialog layer's own bitmap reader (world and avatar pictures in the
// session set-up dialog, icons).
//
// Input: the bytes of a .bmp file.
// Properties beside "no crash, no leak, no undefined behaviour":
//   - a decoded image has all its pixels;
//   - written as a 24-bit bitmap and read again, it is the same image.

#include <cstdint>
#include <string>
#include <vector>

#include "dialog/nbmpimage.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = hxfuzz::scratchFile("picture.bmp");
    nBmpImage img;
    std::string error;
    if (!nDecodeBmp(std::vector<uint8_t>(data, data + size), img, &error)) {
        HXFUZZ_CHECK(!error.empty(), "a refused bitmap without a reason");
        return 0;
    }
    HXFUZZ_CHECK(img.width > 0 && img.height > 0, "an image without pixels decoded");
    HXFUZZ_CHECK(img.rgb.size() == (size_t)img.width * (size_t)img.height * 3, "the pixels do not fill the image");
    HXFUZZ_CHECK(nSaveBmp(file, img), "a decoded image cannot be written");
    nBmpImage back;
    HXFUZZ_CHECK(nLoadBmp(file, back, &error), "a written image does not read back");
    HXFUZZ_CHECK(back.width == img.width && back.height == img.height && back.rgb == img.rgb,
                 "a written image reads back changed");
    return 0;
}
