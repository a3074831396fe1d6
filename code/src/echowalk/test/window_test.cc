// Echowalk's room in a real window of the shared Xvfb: the camera above and
// behind the student, and the camera in the student's head ("c").

#include <gtest/gtest.h>

#include <string>

#include "ndemoshot.h"
#include "nxvfb.h"
#include "test/ntestsupport.h"

namespace {

TEST(EchowalkWindow, TheCameraWatchesTheStudentOrLooksOutOfTheirHead) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    ntest::TempDir tmp("ewwindow");
    struct Case {
        const char* name;
        const char* keys;
        bool bodySeen;
    };
    const Case cases[] = {
        {"watching from above and behind", "", true},
        {"in the student's head", "c@5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ndemo::Shot s;
        ASSERT_TRUE(ndemo::run("apps/echowalk/local.tcl",
                               std::string("-frames 20 -keys '") + c.keys + "' -data '" + tmp.slash() + "'",
                               tmp.slash(), s))
            << s.error;
        ASSERT_EQ(s.w, 800);
        ASSERT_EQ(s.h, 600);
        // The middle of the lower half: below the horizon, clear of the
        // toolbar's buttons and the camera's slider.
        int body = ndemo::greenPixels(s, s.w / 4, s.h / 2, 3 * s.w / 4, 5 * s.h / 6);
        if (c.bodySeen) EXPECT_GT(body, 500) << "the student stands in the middle of the view";
        else EXPECT_LT(body, 50) << "the student's own body does not fill the view";
    }
}

}  // namespace
