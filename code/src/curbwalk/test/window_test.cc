// The Curbwalk street in a real window of the shared Xvfb: the camera
// watching the learner, and the camera in the learner's head looking along
// the pavement at the road.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ndemoshot.h"
#include "nxvfb.h"
#include "test/ntestsupport.h"

namespace {

// Pixels of the learner's body colour (a green of about 0.2 0.55 0.3, lit)
// in the lower half of the view, below the road.
int bodyPixels(const std::vector<uint8_t>& px, int w, int h) {
    int n = 0;
    for (int y = h / 2; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t i = ((size_t)y * (size_t)w + (size_t)x) * 4;
            int r = px[i], g = px[i + 1], b = px[i + 2];
            if (g > r + 40 && g > b + 30) ++n;
        }
    }
    return n;
}

TEST(CurbwalkWindow, TheCameraWatchesTheLearnerOrLooksOutOfTheirHead) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    ntest::TempDir tmp("cwwindow");
    struct Case {
        const char* name;
        const char* keys;
        bool bodySeen;
    };
    const Case cases[] = {
        {"watching from above and behind", "", true},
        {"in the learner's head", "c@5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ndemo::Shot s;
        ASSERT_TRUE(ndemo::run("apps/curbwalk/go.tcl",
                               std::string("-frames 20 -seed 1 -keys '") + c.keys + "' -data '" + tmp.slash() + "'",
                               tmp.slash(), s))
            << s.error;
        ASSERT_EQ(s.w, 800);
        ASSERT_EQ(s.h, 600);
        int body = bodyPixels(s.px, s.w, s.h);
        if (c.bodySeen) EXPECT_GT(body, 500) << "the learner stands in the middle of the view";
        else EXPECT_LT(body, 50) << "the learner's own body does not fill the view";
    }
}

}  // namespace
