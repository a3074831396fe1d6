// The Pitchvane lesson in a real window of the shared Xvfb: a trial draws
// its curve into the graph, and the saved graph is a picture of the
// screen.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/ntexture.h"
#include "ndemoshot.h"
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
        ndemo::Shot s;
        ASSERT_TRUE(ndemo::run("apps/pitchvane/go.tcl", std::string(c.options) + " -graphs '" + tmp.slash() + "'",
                               tmp.slash(), s))
            << s.error;
        ASSERT_EQ(s.w, 800);
        ASSERT_EQ(s.h, 600);
        int dark = curvePixels(s.px, s.w);
        if (c.curve) EXPECT_GT(dark, 100) << "a curve across seconds";
        else EXPECT_EQ(dark, 0);

        // The saved graph: a picture of the window, the panel hidden.
        ndemo::Shot saved;
        ASSERT_TRUE(n_load_image_rgba(tmp.file("run.bmp"), saved.w, saved.h, saved.px, saved.error)) << saved.error;
        EXPECT_EQ(saved.w, 800);
        EXPECT_EQ(curvePixels(saved.px, saved.w) > 100, c.curve);
        unlink(tmp.file("run.bmp").c_str());
    }
}

}  // namespace
