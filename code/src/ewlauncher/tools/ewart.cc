// ewart: the Echowalk launcher's pictures, drawn at build time.
//
//   ewart DIR
//       DIR/icon.bmp  the window icon, 32 x 32: a sound source with rings
//       DIR/logo.bmp  the login dialog's picture, 376 x 340: a listener's
//                     footsteps walking toward a sound, and the web link's
//                     bar (x 106 to 269, y 309 to 334)

#include <cmath>
#include <cstdio>
#include <string>

#include "demofiles/demofiles.h"

namespace {

void ring(demofiles::Image& img, float cx, float cy, float rad, float width, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            if (std::fabs(d - rad) <= width * 0.5f) img.set(x, y, r, g, b);
        }
}

bool icon(const std::string& path) {
    demofiles::Image img(32, 32, 20, 40, 90);
    for (float rad : {6.0f, 10.0f, 14.0f}) ring(img, 16, 16, rad, 1.5f, 120, 190, 240);
    img.disc(16, 16, 3.5f, 250, 210, 60);
    return demofiles::writeFile(path, img.bmp());
}

bool logo(const std::string& path) {
    demofiles::Image img(376, 340, 18, 32, 70);
    // The sound, high on the right, and its rings.
    for (int i = 1; i <= 6; ++i) ring(img, 280, 90, 18.0f * i, 3.0f, 70 + 20 * i, 140 + 10 * i, 220);
    img.disc(280, 90, 10, 250, 210, 60);
    // Footsteps from the lower left toward it.
    for (int i = 0; i < 7; ++i) {
        float t = i / 7.0f;
        float x = 50 + t * 200, y = 280 - t * 170;
        float side = (i % 2 ? 7.0f : -7.0f);
        img.disc(x + side, y, 5, 230, 230, 230);
        img.disc(x + side, y - 8, 3.5f, 230, 230, 230);
    }
    // The link's bar.
    img.rect(106, 309, 270, 335, 60, 110, 190);
    img.rect(112, 320, 264, 323, 230, 230, 230);
    return demofiles::writeFile(path, img.bmp());
}

}  // namespace

int main(int argc, char** argv) {
    demofiles::setProgram("ewart");
    if (argc != 2) {
        fprintf(stderr, "usage: ewart DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    return icon(dir + "/icon.bmp") && logo(dir + "/logo.bmp") ? 0 : 1;
}
