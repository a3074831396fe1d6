#ifndef N_WINDOWTEST_H
#define N_WINDOWTEST_H
// Helpers for tests that look at a real window: run a tool (xdotool,
// import) and read what it printed, and read a PPM screenshot.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace ntest {

// Runs a command line the test made from fixed text and its own paths;
// true when it succeeded, with its standard output in out.
inline bool capture(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    return pclose(p) == 0;
}

// A binary PPM (P6, 8 bits) screenshot.
struct Ppm {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    // 0xRRGGBB of a pixel.
    uint32_t at(int x, int y) const {
        size_t o = ((size_t)y * w + x) * 3;
        return ((uint32_t)px[o] << 16) | ((uint32_t)px[o + 1] << 8) | px[o + 2];
    }
};

inline bool readPpm(const std::string& path, Ppm& img) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxv = 0;
    f >> magic >> img.w >> img.h >> maxv;
    if (magic != "P6" || maxv != 255 || img.w <= 0 || img.h <= 0 || img.w > 16384 || img.h > 16384) return false;
    f.get();
    img.px.resize((size_t)img.w * img.h * 3);
    f.read((char*)img.px.data(), (std::streamsize)img.px.size());
    return (size_t)f.gcount() == img.px.size();
}

}  // namespace ntest

#endif
