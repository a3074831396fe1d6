// The Pitchvane lesson in a real window of the shared Xvfb: a trial draws
// its curve into the graph, and the saved graph is a picture of the
// screen.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/ntexture.h"
#include "nxvfb.h"
#include "test/ntestsupport.h"

namespace {

// Dark pixels (the first plot's colour is black) inside the graph's area.
int curvePixels(const std::vector<uint8_t>& px, int w) {
    int n = 0;
    for (int y = 30; y < 215; ++y) {
        for (int x = 440; x < 790; ++x) {
            size_t i = ((size_t)y * (size_t)w + (size_t)x) * 4;
            if (px[i] < 50 && px[i + 1] < 50 && px[i + 2] < 50) ++n;
        }
    }
    return n;
}

TEST(PitchvaneWindow, ATrialDrawsItsCurveIntoTheGraph) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    // The pointer off the window, so that the splash fades.
    ASSERT_EQ(ntest::runProcess({"/usr/bin/xdotool", "mousemove", "1020", "760"}, {}), 0);
    ntest::TempDir tmp("pvwindow");
    struct Case {
        const char* name;
        const char* options;   // frames, and when the graph is saved
        bool curve;
    };
    const Case cases[] = {
        {"no trial: an empty graph", "-frames 100 -save run@95", false},
        {"a trial half run", "-frames 320 -save run@315 -trial 5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shot = tmp.file("shot.bmp");
        std::string log = tmp.file("run.log");
        std::string cmd = std::string("'") + getenv("HX_STAGE_BIN") + "/hxsh' '" + getenv("HX_HOME") +
                          "/apps/pitchvane/go.tcl' " + c.options + " -graphs '" +
                          tmp.slash() + "' -shot '" + shot + "' > '" + log + "' 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << ntest::readFile(log);
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        std::string err;
        ASSERT_TRUE(n_load_image_rgba(shot, w, h, px, err)) << err;
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        int dark = curvePixels(px, w);
        if (c.curve) EXPECT_GT(dark, 100) << "a curve across seconds";
        else EXPECT_EQ(dark, 0);

        // The saved graph: a picture of the window, the panel hidden.
        std::vector<uint8_t> saved;
        ASSERT_TRUE(n_load_image_rgba(tmp.file("run.bmp"), w, h, saved, err)) << err;
        EXPECT_EQ(w, 800);
        EXPECT_EQ(curvePixels(saved, w) > 100, c.curve);
        unlink(shot.c_str());
        unlink(tmp.file("run.bmp").c_str());
    }
}

}  // namespace
