// The yard in a real window of the shared Xvfb: the engine shell drives the
// chair north for a second and takes a screenshot of what a person sees.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/ntexture.h"
#include "gfx/test/nxvfb.h"
#include "test/ntestsupport.h"

namespace {

using Rgb = std::vector<int>;

// A screenshot's pixels.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    bool load(const std::string& file, std::string& err) { return n_load_image_rgba(file, w, h, px, err); }
    Rgb at(int x, int y) const {
        const uint8_t* p = &px[((size_t)y * w + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // How many pixels of the box x0..x1, y0..y1 (ends excluded) pass pred.
    template <class Pred>
    int count(int x0, int y0, int x1, int y1, Pred pred) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(at(x, y)) ? 1 : 0;
        return n;
    }
};

// Runs the engine shell with args in a real window of the shared Xvfb, its
// output into logFile; the exit status (-1 when it did not end normally).
int hxshInWindow(const std::string& args, const std::string& logFile) {
    setenv("HX_WINDOWED", "1", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("HX_GFX");
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh " + args + " > " + logFile + " 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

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
    const int rc = hxshInWindow(dir + "/run.tcl " + shot, dir + "/log.txt");
    const std::string log = ntest::readFile(dir + "/log.txt");
    ASSERT_EQ(rc, 0) << log;
    ASSERT_NE(log.find("BACKEND gl"), std::string::npos) << log;

    Shot img;
    std::string err;
    ASSERT_TRUE(img.load(shot, err)) << err;
    const int w = img.w, h = img.h;
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    // The yard's sky (0.55, 0.72, 0.92) above the walls.
    Rgb sky = img.at(w / 2, 10);
    EXPECT_NEAR(sky[0], 140, 6);
    EXPECT_NEAR(sky[1], 184, 6);
    EXPECT_NEAR(sky[2], 235, 6);
    // The floor fills the bottom corners: lit tiles, not the sky.
    for (int x : {5, w - 6}) {
        Rgb floor = img.at(x, h - 5);
        EXPECT_GT(floor[0] + floor[1] + floor[2], 150);
        EXPECT_FALSE(std::abs(floor[2] - 235) <= 6 && std::abs(floor[0] - 140) <= 6);
    }
    // The chair sits below the middle of the view: its black tyres and its
    // yellow back are there.
    EXPECT_GT(img.count(w / 3, h / 2, 2 * w / 3, h, [](const Rgb& c) { return c[0] < 40 && c[1] < 40 && c[2] < 40; }),
              500);
    EXPECT_GT(img.count(w / 3, h / 2, 2 * w / 3, h, [](const Rgb& c) { return c[0] > 120 && c[1] > 100 && c[2] < 60; }),
              500);
}

// A user's session in the hall as a person sees it: the info window at the
// top left with its values, the user's name over the chair, the line that
// announces a landmark found, and a clear view (the camera is inside the
// room, not in its south wall).
TEST(WindowTest, HallShowsTheInfoWindowTheNameAndAFoundLandmark) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    ntest::TempDir home("rwhall");
    for (const auto& e : std::filesystem::directory_iterator(getenv("HX_HOME")))
        if (e.is_directory()) std::filesystem::create_directory_symlink(e.path(), home.path / e.path().filename());
    std::filesystem::remove(home.path / "users");
    std::filesystem::remove(home.path / "data");
    std::filesystem::create_directories(home.path / "users" / "anna");
    const std::string shot = home.file("hall.bmp"), start = home.file("start.bmp");
    ntest::writeFile(home.file("run.tcl"), R"(
set s [/sys/servers/file2.manglepath home:apps/rollway/scripts]
source $s/startup.tcl
source $s/session.tcl
rollway::login anna
rollway::start_world hall chair Yellow
proc beat {t} {
    # The view from the start, then into the doorway, a landmark; the
    # picture a few frames after it has been found (a busy machine may
    # draw few frames a second), or at a ceiling.
    if {$t > 0.5 && ![info exists ::moved]} {
        set ::moved 1
        /sys/servers/gfx.screenshot [lindex $::argv 1]
        /usr/share/avatar.txyz 0 0 -1
        return
    }
    if {![info exists ::moved]} return
    if {[/sys/servers/landmarks.getnumfound] > 0 || $t > 120} {incr ::after}
    if {[info exists ::after] && $::after > 3} {/sys/servers/gfx.screenshot [lindex $::argv 0]; /observer.stop}
}
/observer.setheartbeatfunc beat
/observer.start
puts "saved: [expr {[rollway::end_world hall] eq {} ? {all} : {not all}}]"
exit 0
)");
    const int rc = hxshInWindow("--home " + home.str() + " " + home.file("run.tcl") + " " + shot + " " + start,
                                home.file("log.txt"));
    const std::string log = ntest::readFile(home.file("log.txt"));
    ASSERT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("saved: all"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to find avatar label node"), std::string::npos) << log;
    EXPECT_EQ(ntest::readFile(home.file("users/anna/landmarks")), "hall.doorway=1\n");

    auto white = [](const Rgb& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; };
    // From the start the view is clear: no white band of wall across the
    // bottom, the floor is there.
    Shot first, img;
    std::string err;
    ASSERT_TRUE(first.load(start, err)) << err;
    ASSERT_EQ(first.w, 1024);
    ASSERT_EQ(first.h, 768);
    EXPECT_LT(first.count(0, first.h - 40, first.w, first.h, white), first.w * 4) << "the camera starts inside a wall";

    ASSERT_TRUE(img.load(shot, err)) << err;
    const int w = img.w, h = img.h;
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    auto darkBlue = [](const Rgb& c) { return c[2] > c[0] + 15 && c[0] < 90; };
    // The info window: dark blue, its seven rows of white values (the
    // values' column starts a third of the way across it).
    EXPECT_GT(img.count(4, 4, 340, 190, darkBlue), 20000);
    for (int row = 0; row < 7; ++row) {
        const int y0 = 14 + row * 25;
        EXPECT_GT(img.count(140, y0, 340, y0 + 20, white), 8) << "row " << row << " has no value";
    }
    // The user's name in yellow over the chair.
    auto yellow = [](const Rgb& c) { return c[0] > 180 && c[1] > 160 && c[2] < 90; };
    EXPECT_GT(img.count(w / 2 - 80, h / 2 - 40, w / 2 + 80, h / 2 + 40, yellow), 200);
    // The doorway announced at the top right of the middle.
    EXPECT_GT(img.count(w / 2, 20, w - 60, 70, yellow), 200);
}

// F10 and a click in the middle of the view select what the camera looks
// at: the node is drawn over in the highlight's yellow wireframe.
TEST(WindowTest, ASelectedNodeIsDrawnAsAWireframe) {
    ASSERT_FALSE(hx_xvfb_display().empty()) << "no display from the xvfb fixture (HX_XVFB_FILE)";
    ntest::TempDir tmp("rwselect");
    const std::string dir = tmp.str();
    ntest::writeFile(dir + "/run.tcl", R"(
set s [/sys/servers/file2.manglepath home:apps/rollway/scripts]
source $s/startup.tcl
source $s/session.tcl
rollway::start_world yard chair Blue
set dir [lindex $::argv 0]
set phase 0
proc beat {t} {
    switch $::phase {
        0 { if {$t > 0.5} {/sys/servers/gfx.screenshot $::dir/before.bmp; set ::phase 1} }
        1 { /sys/servers/input.keydown f10; set ::phase 2 }
        2 { /sys/servers/input.keyup f10; set ::phase 3 }
        3 { if {[exists /sys/servers/tools]} {
                /sys/servers/input.mousemove 0.5 0.5
                /sys/servers/input.mousebutton 0 true
                /sys/servers/input.mousebutton 0 false
                set ::t1 $t; set ::phase 4
            } }
        4 { if {$t > $::t1 + 0.5} {puts "SELECTED [psel]"; /sys/servers/gfx.screenshot $::dir/after.bmp; /observer.stop} }
    }
}
/observer.setheartbeatfunc beat
/observer.start
rollway::end_world yard
exit 0
)");
    const int rc = hxshInWindow(dir + "/run.tcl " + dir, dir + "/log.txt");
    const std::string log = ntest::readFile(dir + "/log.txt");
    ASSERT_EQ(rc, 0) << log;
    ASSERT_NE(log.find("SELECTED /usr/local/scene/world/"), std::string::npos) << log;
    // In the floor's part of the view (the lower half) the selected floor's
    // tiles become the highlight's yellow (1.0, 0.85, 0.1) edges with the
    // sky (0.55, 0.72, 0.92) behind them.
    auto yellow = [](const Rgb& c) { return c[0] > 230 && c[1] > 190 && c[1] < 235 && c[2] < 60; };
    auto sky = [](const Rgb& c) {
        return std::abs(c[0] - 140) <= 6 && std::abs(c[1] - 184) <= 6 && std::abs(c[2] - 235) <= 6;
    };
    Shot before, after;
    std::string err;
    ASSERT_TRUE(before.load(dir + "/before.bmp", err)) << err;
    ASSERT_TRUE(after.load(dir + "/after.bmp", err)) << err;
    const int w = before.w, h = before.h;
    EXPECT_LT(before.count(0, h / 2, w, h, yellow), 20);
    EXPECT_LT(before.count(0, h / 2, w, h, sky), 20);
    EXPECT_GT(after.count(0, h / 2, w, h, yellow), 300) << log;
    EXPECT_GT(after.count(0, h / 2, w, h, sky), 20000) << log;
}

}  // namespace
