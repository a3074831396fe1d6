// The Curbwalk street in a real window of the shared Xvfb: the camera
// watching the learner, and the camera in the learner's head looking along
// the pavement at the road.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ndemoshot.h"
#include "nxvfb.h"
#include "test/ntestsupport.h"

namespace {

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
        int body = ndemo::greenPixels(s, 0, s.h / 2, s.w, s.h);
        if (c.bodySeen) EXPECT_GT(body, 500) << "the learner stands in the middle of the view";
        else EXPECT_LT(body, 50) << "the learner's own body does not fill the view";
    }
}

}  // namespace
