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
    ndemo::expectBodySeenOnlyFromBehind("apps/curbwalk/go.tcl", "-seed 1 -data '" + tmp.slash() + "'", tmp.slash(), 0,
                                        300, 800, 600);
}

}  // namespace
