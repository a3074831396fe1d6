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
    // The middle of the lower half: below the horizon, clear of the
    // toolbar's buttons and the camera's slider.
    ndemo::expectBodySeenOnlyFromBehind("apps/echowalk/local.tcl", "-data '" + tmp.slash() + "'", tmp.slash(), 200, 300,
                                        600, 500);
}

}  // namespace
