// The yard in a real window of the shared Xvfb: the engine shell drives the
// chair north for a second and takes a screenshot of what a person sees.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/ntexture.h"
#include "gfx/test/nxvfb.h"
#include "test/ntestsupport.h"

namespace {

TEST(WindowTest, YardIsDrawnWithSkyFloorAndChair) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    ntest::TempDir tmp("rwwindow");
    const std::string dir = tmp.str();
    std::string shot = dir + "/yard.bmp";
    ntest::writeFile(dir + "/run.tcl", R"(
set s [/sys/servers/file2.manglepath home:apps/rollway/scripts]
source $s/startup.tcl
source $s/session.tcl
rollway::start_world yard chair Yellow
puts "BACKEND [/sys/servers/gfx.getbackend]"
/sys/servers/input.keydown up
proc beat {t} {
    if {$t > 1.0} {/sys/servers/gfx.screenshot [lindex $::argv 0]; /observer.stop}
}
/observer.setheartbeatfunc beat
/observer.start
rollway::end_world yard
exit 0
)");
    setenv("HX_WINDOWED", "1", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("HX_GFX");
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh " + dir + "/run.tcl " + shot + " > " + dir +
                      "/log.txt 2>&1";
    int rc = system(cmd.c_str());
    const std::string log = ntest::readFile(dir + "/log.txt");
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << log;
    ASSERT_NE(log.find("BACKEND gl"), std::string::npos) << log;

    int w = 0, h = 0;
    std::vector<uint8_t> px;
    std::string err;
    ASSERT_TRUE(n_load_image_rgba(shot, w, h, px, err)) << err;
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    auto at = [&](int x, int y) {
        const uint8_t* p = &px[((size_t)y * w + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The yard's sky (0.55, 0.72, 0.92) above the walls.
    std::vector<int> sky = at(w / 2, 10);
    EXPECT_NEAR(sky[0], 140, 6);
    EXPECT_NEAR(sky[1], 184, 6);
    EXPECT_NEAR(sky[2], 235, 6);
    // The floor fills the bottom corners: lit tiles, not the sky.
    for (int x : {5, w - 6}) {
        std::vector<int> floor = at(x, h - 5);
        EXPECT_GT(floor[0] + floor[1] + floor[2], 150);
        EXPECT_FALSE(std::abs(floor[2] - 235) <= 6 && std::abs(floor[0] - 140) <= 6);
    }
    // The chair sits below the middle of the view: its black tyres and its
    // yellow back are there.
    int tyre = 0, yellow = 0;
    for (int y = h / 2; y < h; ++y)
        for (int x = w / 3; x < 2 * w / 3; ++x) {
            std::vector<int> c = at(x, y);
            if (c[0] < 40 && c[1] < 40 && c[2] < 40) ++tyre;
            if (c[0] > 120 && c[1] > 100 && c[2] < 60) ++yellow;
        }
    EXPECT_GT(tyre, 500);
    EXPECT_GT(yellow, 500);
}

}  // namespace
