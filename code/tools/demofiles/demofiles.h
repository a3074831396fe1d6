#ifndef HX_DEMOFILES_H
#define HX_DEMOFILES_H
// What the build's demo-data tools (rwdemodata, tarveldemo, cwdemodata)
// share: error lines, folders, files replaced safely (os/nsafefile.h; link
// hxsafefile), RGB pictures saved as 24-bit BMP files, and short percussive
// sounds (hit).
//
//   demofiles::setProgram("rwdemodata");    // names the error lines
//   demofiles::Image img(32, 32, 0, 0, 0);  img.disc(16, 16, 10, 255, 0, 0);
//   demofiles::writeFile(dir + "/thumb.bmp", img.bmp());

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <random>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/nsafefile.h"

namespace demofiles {

inline const char*& program() {
    static const char* name = "demodata";
    return name;
}
inline void setProgram(const char* name) { program() = name; }

// "<program>: msg" on standard error; false.
inline bool fail(const std::string& msg) {
    fprintf(stderr, "%s: %s\n", program(), msg.c_str());
    return false;
}

inline bool makeDir(const std::string& p) {
    if (mkdir(p.c_str(), 0755) == 0 || errno == EEXIST) return true;
    return fail("cannot make folder " + p + ": " + strerror(errno));
}

inline bool writeFile(const std::string& path, const std::string& data) {
    nReplaceResult r = nReplaceFile(path, data);
    if (!r) return fail("cannot write " + path + ": " + r.message());
    return true;
}

// An RGB picture, top row first.
struct Image {
    int w, h;
    std::vector<uint8_t> rgb;  // top row first
    Image(int w_, int h_, uint8_t r, uint8_t g, uint8_t b) : w(w_), h(h_), rgb((size_t)w_ * h_ * 3) {
        for (int i = 0; i < w * h; ++i) {
            rgb[(size_t)i * 3] = r;
            rgb[(size_t)i * 3 + 1] = g;
            rgb[(size_t)i * 3 + 2] = b;
        }
    }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &rgb[((size_t)y * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    void rect(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, r, g, b);
    }
    void disc(float cx, float cy, float rad, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = (int)(cy - rad) - 1; y <= (int)(cy + rad) + 1; ++y)
            for (int x = (int)(cx - rad) - 1; x <= (int)(cx + rad) + 1; ++x) {
                float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                if (dx * dx + dy * dy <= rad * rad) set(x, y, r, g, b);
            }
    }
    // A 24-bit BMP, rows bottom-up and padded to 4 bytes.
    std::string bmp() const {
        int stride = (w * 3 + 3) & ~3;
        uint32_t dataSize = (uint32_t)stride * (uint32_t)h;
        std::string out;
        auto u16 = [&](uint16_t v) { out.push_back((char)(v & 0xff)); out.push_back((char)(v >> 8)); };
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back((char)((v >> (8 * i)) & 0xff)); };
        out += "BM";
        u32(54 + dataSize);
        u32(0);
        u32(54);
        u32(40);
        u32((uint32_t)w);
        u32((uint32_t)h);
        u16(1);
        u16(24);
        u32(0);
        u32(dataSize);
        u32(2835);
        u32(2835);
        u32(0);
        u32(0);
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
                out.push_back((char)p[2]);
                out.push_back((char)p[1]);
                out.push_back((char)p[0]);
            }
            for (int k = w * 3; k < stride; ++k) out.push_back('\0');
        }
        return out;
    }
};

// A short sound of something striking something: a thump at base Hz and a
// noise burst through a one-pole low pass at cutoff Hz, each decaying at its
// own rate (per second), with an optional ring at ring Hz; a linear attack
// over attackTime seconds; everything times gain.  Samples at rate Hz,
// about -1..1.
struct Hit {
    float seconds, base, cutoff, ring;
    float thumpGain, thumpDecay;
    float noiseGain, noiseDecay;
    float ringGain, ringDecay;
    float attackTime, gain;
    unsigned seed;
};

inline std::vector<float> hit(const Hit& h, int rate) {
    std::mt19937 rng(h.seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    int n = (int)(h.seconds * rate);
    std::vector<float> out((size_t)n);
    float lp = 0.0f, alpha = 1.0f - std::exp(-2.0f * (float)M_PI * h.cutoff / rate);
    for (int i = 0; i < n; ++i) {
        float t = (float)i / rate;
        lp += alpha * (noise(rng) - lp);
        float s = h.thumpGain * std::sin(2.0f * (float)M_PI * h.base * t) * std::exp(-t * h.thumpDecay);
        s += h.noiseGain * lp * std::exp(-t * h.noiseDecay);
        if (h.ring > 0.0f) s += h.ringGain * std::sin(2.0f * (float)M_PI * h.ring * t) * std::exp(-t * h.ringDecay);
        float attack = std::min(1.0f, t / h.attackTime);
        out[(size_t)i] = h.gain * attack * s;
    }
    return out;
}

}  // namespace demofiles

#endif
