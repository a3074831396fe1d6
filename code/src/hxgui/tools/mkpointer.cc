// Draws the GUI's mouse pointer and writes it as a PNG (RGBA, 64 x 64):
// a white arrow with a black outline, its tip at the top-left corner,
// transparent around it.  Run by the build: mkpointer OUT.png
// "mkpointer OUT.png hand" draws a pointing hand instead (the cursor over
// something that can be clicked), its finger tip near the top-left corner.
//
// The PNG is written with stored (uncompressed) deflate blocks, so nothing
// beyond the standard library is needed.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "os/nsafefile.h"

namespace {

const int kSize = 64;

// The arrow outline in pixels (x right, y down), tip at (1, 1).
const double kArrowShape[][2] = {
    {1.0, 1.0}, {1.0, 46.0}, {12.0, 36.0}, {20.0, 55.0}, {28.0, 51.0}, {20.0, 33.0}, {35.0, 33.0},
};
// The hand: the index finger up, the other fingers folded over the palm,
// the thumb to the left.
const double kHandShape[][2] = {
    {4.0, 4.0},   {6.0, 1.5},   {10.0, 1.5},  {12.0, 4.0},  {12.0, 22.0}, {17.0, 21.0}, {20.0, 23.0},
    {25.0, 22.0}, {28.0, 24.5}, {32.0, 24.0}, {35.0, 27.0}, {35.0, 42.0}, {31.0, 52.0}, {9.0, 53.0},
    {6.0, 46.0},  {0.5, 34.0},  {1.0, 30.0},  {4.0, 29.0},  {4.0, 4.0},
};
const double (*kArrow)[2] = kArrowShape;
int kCorners = sizeof(kArrowShape) / sizeof(kArrowShape[0]);

bool inside(double x, double y) {
    bool in = false;
    for (int i = 0, j = kCorners - 1; i < kCorners; j = i++) {
        double xi = kArrow[i][0], yi = kArrow[i][1], xj = kArrow[j][0], yj = kArrow[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

double edgeDistance(double x, double y) {
    double best = 1e9;
    for (int i = 0, j = kCorners - 1; i < kCorners; j = i++) {
        double ax = kArrow[j][0], ay = kArrow[j][1], bx = kArrow[i][0], by = kArrow[i][1];
        double dx = bx - ax, dy = by - ay;
        double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        double px = ax + t * dx - x, py = ay + t * dy - y;
        best = std::min(best, std::sqrt(px * px + py * py));
    }
    return best;
}

uint32_t crcTable[256];
void makeCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}
uint32_t crc(const std::vector<uint8_t>& d) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : d) c = crcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back((uint8_t)(x >> 24));
    v.push_back((uint8_t)(x >> 16));
    v.push_back((uint8_t)(x >> 8));
    v.push_back((uint8_t)x);
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, (uint32_t)data.size());
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc(body));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "hand")) {
        fprintf(stderr, "usage: mkpointer OUT.png [hand]\n");
        return 2;
    }
    if (argc == 3) {
        kArrow = kHandShape;
        kCorners = sizeof(kHandShape) / sizeof(kHandShape[0]);
    }
    makeCrcTable();
    // RGBA rows, each led by filter byte 0.
    std::vector<uint8_t> raw;
    const int ss = 4;
    for (int y = 0; y < kSize; ++y) {
        raw.push_back(0);
        for (int x = 0; x < kSize; ++x) {
            double white = 0.0, black = 0.0;
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    double px = x + (sx + 0.5) / ss, py = y + (sy + 0.5) / ss;
                    bool in = inside(px, py);
                    double d = edgeDistance(px, py);
                    if (in && d > 1.6) white += 1.0;
                    else if (in || d <= 0.9) black += 1.0;
                }
            }
            double n = ss * ss;
            double a = (white + black) / n;
            uint8_t grey = (white + black) > 0.0 ? (uint8_t)std::lround(255.0 * white / (white + black)) : 0;
            raw.push_back(grey);
            raw.push_back(grey);
            raw.push_back(grey);
            raw.push_back((uint8_t)std::lround(255.0 * a));
        }
    }
    // zlib stream of stored blocks.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t len = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + len == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back((uint8_t)(len & 0xFF));
        z.push_back((uint8_t)(len >> 8));
        z.push_back((uint8_t)(~len & 0xFF));
        z.push_back((uint8_t)((~len >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + len));
        pos += len;
    }
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t b : raw) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    put32(z, (s2 << 16) | s1);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put32(ihdr, kSize);
    put32(ihdr, kSize);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});

    std::string out = argv[1];
    nReplaceResult r = nReplaceFile(out, png.data(), png.size());
    if (!r) {
        fprintf(stderr, "%s: %s\n", out.c_str(), r.message().c_str());
        return 1;
    }
    return 0;
}
