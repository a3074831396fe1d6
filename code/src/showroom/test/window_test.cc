// The Showroom demo in a real window of the shared Xvfb: the last frame
// shows the scene that the keys asked for.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/ntexture.h"
#include "nxvfb.h"

namespace {

struct Rgb {
    int r, g, b;
};

Rgb pixel(const std::vector<uint8_t>& px, int w, int x, int y) {
    size_t i = ((size_t)y * (size_t)w + (size_t)x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

TEST(ShowroomWindow, TheLastFrameShowsTheSceneTheKeysAskedFor) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    struct Case {
        const char* name;
        const char* keys;
        // What the ground at the bottom left looks like.
        bool (*ground)(Rgb);
    };
    const Case cases[] = {
        {"the gallery's wooden floor", "", [](Rgb c) { return c.r > c.g + 30 && c.g > c.b; }},
        {"the garden's lawn", "2@6", [](Rgb c) { return c.g > c.r + 40 && c.g > c.b + 40; }},
        {"the street's pavement", "3@6",
         [](Rgb c) { return std::abs(c.r - c.g) < 20 && std::abs(c.g - c.b) < 20 && c.r > 60; }},
        {"back to the garden", "2@6 3@12 back@18", [](Rgb c) { return c.g > c.r + 40 && c.g > c.b + 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shot = ::testing::TempDir() + "showroom_" + std::to_string(getpid()) + ".bmp";
        std::string log = shot + ".log";
        std::string cmd = std::string("'") + getenv("HX_STAGE_BIN") + "/hxsh' '" + getenv("HX_HOME") +
                          "/demos/showroom.tcl' -frames 40 -keys '" + c.keys + "' -shot '" + shot + "' > '" + log +
                          "' 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0);
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        std::string err;
        ASSERT_TRUE(n_load_image_rgba(shot, w, h, px, err)) << err;
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        Rgb ground = pixel(px, w, 60, 580);
        EXPECT_TRUE(c.ground(ground)) << ground.r << " " << ground.g << " " << ground.b;
        Rgb sky = pixel(px, w, 400, 5);
        EXPECT_TRUE(sky.b > sky.r && sky.b > 200) << "sky " << sky.r << " " << sky.g << " " << sky.b;
        unlink(shot.c_str());
        unlink(log.c_str());
    }
}

}  // namespace
