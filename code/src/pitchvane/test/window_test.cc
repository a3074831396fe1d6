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

// Dark pixels (the first plot's colour is black) in a part of the window.
int darkPixels(const std::vector<uint8_t>& px, int w, int left, int right, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            size_t i = ((size_t)y * (size_t)w + (size_t)x) * 4;
            if (px[i] < 50 && px[i + 1] < 50 && px[i + 2] < 50) ++n;
        }
    }
    return n;
}
// Inside the graph's area; above it (the heading, whose letters are dark
// too: a curve that left the area would add to them).
int curvePixels(const std::vector<uint8_t>& px, int w) { return darkPixels(px, w, 440, 790, 30, 215); }
// The lesson's seconds are the clock's, so how much curve a trial of 310
// frames draws depends on how fast the machine draws frames (about 3 s, a
// line one pixel wide of some 90 pixels, on an idle machine of ours; more
// on a busy one).  An empty graph has no dark pixel at all.
const int kCurve = 10;
int headingPixels(const std::vector<uint8_t>& px, int w) { return darkPixels(px, w, 400, 800, 0, 30); }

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
        // Heard up to about 820 Hz, above the lesson's usual range: the
        // axes take it in.
        {"a high note fast (the manual's example)", "-frames 320 -save run@315 -trial 5 -speed 50 -freq 700 -distance 12",
         true},
    };
    int heading = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ndemo::Shot s;
        ASSERT_TRUE(ndemo::run("apps/pitchvane/go.tcl", std::string(c.options) + " -graphs '" + tmp.slash() + "'",
                               tmp.slash(), s))
            << s.error;
        ASSERT_EQ(s.w, 800);
        ASSERT_EQ(s.h, 600);
        int dark = curvePixels(s.px, s.w);
        if (c.curve) EXPECT_GT(dark, kCurve) << "a curve across seconds";
        else EXPECT_EQ(dark, 0);
        if (heading < 0) heading = headingPixels(s.px, s.w);
        EXPECT_EQ(headingPixels(s.px, s.w), heading) << "nothing drawn over the heading";

        // The saved graph: a picture of the window, the panel hidden.
        ndemo::Shot saved;
        ASSERT_TRUE(n_load_image_rgba(tmp.file("run.bmp"), saved.w, saved.h, saved.px, saved.error)) << saved.error;
        EXPECT_EQ(saved.w, 800);
        EXPECT_EQ(curvePixels(saved.px, saved.w) > kCurve, c.curve);
        EXPECT_EQ(headingPixels(saved.px, saved.w), heading);
        unlink(tmp.file("run.bmp").c_str());
    }
}

}  // namespace
