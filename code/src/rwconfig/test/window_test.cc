// The configuration program in a real window under the shared Xvfb: its
// main dialog photographed and checked at a few pixels, then ended by a
// real click on Done.  Skips itself without a display.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "configtest.h"
#include "test/nwindowtest.h"
#include "gfx/test/nxvfb.h"

namespace {

using namespace ntest;

bool isGrey(uint32_t c, int tol = 12) {
    int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return abs(r - g) <= tol && abs(g - b) <= tol;
}

int brightness(uint32_t c) { return (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }

// Dark pixels (text) inside a rectangle.
int darkPixels(const Ppm& img, nRect r) {
    int n = 0;
    for (int y = std::max(0, r.y); y < r.y + r.h && y < img.h; ++y)
        for (int x = std::max(0, r.x); x < r.x + r.w && x < img.w; ++x)
            if (brightness(img.at(x, y)) < 90) ++n;
    return n;
}

nRect rectOf(int id) {
    for (const nCtlDef& c : kMainDialog.controls)
        if (c.id == id) return {nDluToPixelsX(c.x), nDluToPixelsY(c.y), nDluToPixelsX(c.w), nDluToPixelsY(c.h)};
    return {};
}

TEST(ConfigWindow, MainDialogOnScreen) {
    const std::string display = hx_xvfb_display();
    if (display.empty()) GTEST_SKIP() << "no X display";
    setenv("DISPLAY", display.c_str(), 1);
    std::string out;
    for (const char* tool : {"xdotool", "import", "timeout"})
        if (!capture(std::string("command -v ") + tool, out)) GTEST_SKIP() << tool << " missing";

    XHold hold(display);
    ASSERT_TRUE(hold.open()) << "cannot open " << display;

    rwtest::TempDir tmp;
    const std::string home = tmp.str() + "/home", start = home + "/apps/rollway";
    std::filesystem::create_directories(start);
    for (const char* u : {"anna", "bert"}) std::filesystem::create_directories(home + "/users/" + u);

    pid_t pid = 0;
    ASSERT_EQ(runProcess({RWCONFIG_PROGRAM}, {{"HX_DIALOG", "fltk"}, {"DISPLAY", display}, {"HX_HOME", home}}, start,
                         &pid),
              0);
    ASSERT_GT(pid, 0);
    auto stop = [&] {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    };

    const std::string win = waitForWindow("Rollway Configuration");
    if (win.empty()) {
        stop();
        FAIL() << "the window did not appear";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it draw

    const std::string shot = tmp.str() + "/shot.ppm";
    if (!capture("import -window " + win + " -depth 8 '" + shot + "'", out)) {
        stop();
        FAIL() << "no screenshot";
    }
    Ppm img;
    ASSERT_TRUE(readPpm(shot, img));
    EXPECT_EQ(img.w, nDluToPixelsX(kMainDialog.w));
    EXPECT_EQ(img.h, nDluToPixelsY(kMainDialog.h));

    // The dialog's grey background in a free corner.
    const uint32_t bg = img.at(img.w - 3, 3);
    EXPECT_TRUE(isGrey(bg) && brightness(bg) > 150) << std::hex << bg;
    // The users list: white below its entries, the first entry (anna)
    // selected and highlighted, its text drawn.
    const nRect list = rectOf(1001);
    const uint32_t empty = img.at(list.x + list.w / 2, list.y + list.h - 10);
    EXPECT_GT(brightness(empty), 240) << std::hex << empty;
    const uint32_t selected = img.at(list.x + list.w - 20, list.y + 7);
    EXPECT_NE(selected, empty) << std::hex << selected;
    EXPECT_NE(selected, bg) << std::hex << selected;
    // The label with the users directory and the buttons' captions.
    EXPECT_GT(darkPixels(img, rectOf(1043)), 20);
    EXPECT_GT(darkPixels(img, rectOf(1003)), 15);
    EXPECT_GT(darkPixels(img, rectOf(1000)), 15);

    // A real click on Done ends the program.
    const nRect done = rectOf(1000);
    const int code = clickUntilExit(pid, win, done.x + done.w / 2, done.y + done.h / 2);
    if (pid > 0) {
        stop();
        FAIL() << "Done did not end the program";
    }
    EXPECT_EQ(code, 0);
    // Looking at the users writes nothing.
    EXPECT_FALSE(std::filesystem::exists(home + "/users/guest"));
}

}  // namespace
