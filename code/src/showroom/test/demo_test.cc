// The Showroom demo run by the engine shell: headless, the scripted keys
// ask for the scenes in turn and the loop ends on Esc; in a window of the
// shared Xvfb (window_test.cc) the frames show the scene asked for.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "test/ntestsupport.h"

namespace {

TEST(ShowroomDemo, KeysSwitchScenesAndEscEndsTheLoopHeadless) {
    std::string out = ::testing::TempDir() + "showroom_demo_" + std::to_string(getpid()) + ".log";
    std::string text;
    int rc = ntest::runShell("demos/showroom.tcl", "-frames 400 -keys '2@5 space@12 back@19 esc@26'", out, &text);
    unlink(out.c_str());
    ASSERT_NE(rc, -1);
    EXPECT_EQ(rc, 0) << text;
    // The scenes shown, in order (other log lines may come between them).
    std::string shown;
    for (size_t at = text.find("showroom: showing "); at != std::string::npos;
         at = text.find("showroom: showing ", at + 1))
        shown += text.substr(at, text.find('\n', at) + 1 - at);
    EXPECT_NE(shown.find("showroom: showing gallery\nshowroom: showing garden\nshowroom: showing street\n"
                         "showroom: showing garden\n"),
              std::string::npos)
        << text;
    // Esc, not the frame limit, ended it.
    size_t at = text.rfind("showroom: ");
    int frames = atoi(text.c_str() + at + 10);
    // Esc is pressed in the 26th heartbeat; its line stops the loop before
    // the 26th frame when the tick sees it at once, else before the 27th.
    EXPECT_GE(frames, 25) << text;
    EXPECT_LT(frames, 400) << text;
    EXPECT_EQ(text.find("WARN"), std::string::npos) << "every mesh loads: " << text;
}

}  // namespace
