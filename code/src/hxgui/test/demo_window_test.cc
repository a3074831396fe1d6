// The GUI demo in a real window (shared Xvfb, OpenGL): a button clicked
// through the input server, a screenshot checked at a few pixels.  (The
// X pointer is shared with the other window tests: where the GUI cursor
// ends up is not checked here.)

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/ntexture.h"
#include "gfx/test/nxvfb.h"
#include "test/ntestsupport.h"

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[((size_t)y * (size_t)w + (size_t)x) * 4]; }
    // Screen units (-1..1, y up) to a pixel.
    const uint8_t* unit(float x, float y) const {
        return at((int)((x + 1.0f) * 0.5f * (float)w), (int)((1.0f - y) * 0.5f * (float)h));
    }
};

bool near(const uint8_t* p, int r, int g, int b, int tol) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}
std::string str(const uint8_t* p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

TEST(GuiDemoWindow, ButtonLabelsAndPanelAreDrawnAndAClickIsSeen) {
    ASSERT_FALSE(hx_xvfb_display().empty());
    std::string out = ::testing::TempDir() + "gui_demo_" + std::to_string(getpid());
    std::string log;
    ASSERT_EQ(ntest::runShell("demos/gui.tcl", "-frames 30 -click -shot '" + out + ".bmp'", out + ".log", &log), 0)
        << log;
    EXPECT_NE(log.find("gui demo: 30 frames, status \"Clicked 1 time\""), std::string::npos) << log;
    EXPECT_EQ(log.find("running headless"), std::string::npos) << log;

    Image img;
    std::string err;
    ASSERT_TRUE(n_load_image_rgba(out + ".bmp", img.w, img.h, img.rgba, err)) << err;
    ASSERT_EQ(img.w, 800);
    ASSERT_EQ(img.h, 600);
    // Background: the clear colour.
    EXPECT_TRUE(near(img.unit(0.8f, -0.8f), 31, 36, 51, 3)) << str(img.unit(0.8f, -0.8f));
    // The panel: its colour, 85 % over the background.
    EXPECT_TRUE(near(img.unit(-0.92f, 0.45f), 37, 49, 105, 4)) << str(img.unit(-0.92f, 0.45f));
    // The button's face (green) beside its text, and its shadow below.
    EXPECT_TRUE(near(img.unit(-0.58f, 0.12f), 0, 178, 0, 3)) << str(img.unit(-0.58f, 0.12f));
    // The title's glyphs: white pixels in its row, none in the row above.
    int white = 0, whiteAbove = 0;
    for (int x = 100; x < 320; ++x) {
        for (int y = 40; y < 75; ++y)
            if (near(img.at(x, y), 255, 255, 255, 40)) ++white;
        if (near(img.at(x, 33), 255, 255, 255, 40)) ++whiteAbove;
    }
    EXPECT_GT(white, 200);
    EXPECT_EQ(whiteAbove, 0);
    // The status line after the click: yellow text.
    int yellow = 0;
    for (int x = 130; x < 310; ++x)
        for (int y = 190; y < 220; ++y)
            if (near(img.at(x, y), 255, 229, 76, 50)) ++yellow;
    EXPECT_GT(yellow, 100);
    unlink((out + ".bmp").c_str());
    unlink((out + ".log").c_str());
}

}  // namespace
