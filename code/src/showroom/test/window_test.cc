// The Showroom demo in a real window of the shared Xvfb: the last frame
// shows the scene that the keys asked for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ndemoshot.h"
#include "nxvfb.h"
#include "test/ntestsupport.h"

namespace {

// As ints the channels stream as numbers in the failure messages, where uint8_t would print as
// characters.
struct Rgb {
    int r, g, b;
};

// Expects tightly packed rows, top row first, four bytes a pixel with the fourth ignored: (60,
// 580) at width 800 starts at byte 1856240. Nothing checks bounds, so x and y must lie inside the
// picture.
Rgb pixel(const std::vector<uint8_t>& px, int w, int x, int y) {
    size_t i = ((size_t)y * (size_t)w + (size_t)x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

TEST(ShowroomWindow, TheLastFrameShowsTheSceneTheKeysAskedFor) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    ntest::TempDir tmp("showroomwindow");
    struct Case {
        const char* name;
        const char* keys;
        // What the ground at the bottom left looks like.
        bool (*ground)(Rgb);
    };
    // The last case reuses the lawn check: if "back" did nothing, the grey pavement would fail it,
    // since green must lead red by more than 40.
    const Case cases[] = {
        {"the gallery's wooden floor", "", [](Rgb c) { return c.r > c.g + 30 && c.g > c.b; }},
        {"the garden's lawn", "2@6", [](Rgb c) { return c.g > c.r + 40 && c.g > c.b + 40; }},
        {"the street's pavement", "3@6",
         [](Rgb c) { return std::abs(c.r - c.g) < 20 && std::abs(c.g - c.b) < 20 && c.r > 60; }},
        {"back to the garden", "2@6 3@12 back@18", [](Rgb c) { return c.g > c.r + 40 && c.g > c.b + 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ndemo::Shot s;
        ASSERT_TRUE(ndemo::run("demos/showroom.tcl", std::string("-frames 40 -keys '") + c.keys + "'", tmp.slash(), s))
            << s.error;
        // A fatal check, because the fixed sample points below index straight into an 800 x 600
        // picture.
        ASSERT_EQ(s.w, 800);
        ASSERT_EQ(s.h, 600);
        Rgb ground = pixel(s.px, s.w, 60, 580);
        EXPECT_TRUE(c.ground(ground)) << ground.r << " " << ground.g << " " << ground.b;
        Rgb sky = pixel(s.px, s.w, 400, 5);
        EXPECT_TRUE(sky.b > sky.r && sky.b > 200) << "sky " << sky.r << " " << sky.g << " " << sky.b;
    }
}

}  // namespace
