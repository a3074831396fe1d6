// The GUI demo runs headless on the null backend and a click reaches the
// button's callback.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "test/ntestsupport.h"

namespace {

TEST(GuiDemo, RunsHeadlessAndTheButtonAnswersAClick) {
    std::string out = ::testing::TempDir() + "gui_demo_null_" + std::to_string(getpid()) + ".log";
    std::string log;
    int rc = ntest::runShell("demos/gui.tcl", "-click", out, &log);
    ASSERT_NE(rc, -1) << log;
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("running headless"), std::string::npos) << log;
    // One click; the second press, dragged off the button, does not count.
    EXPECT_NE(log.find("gui demo: 60 frames, status \"Clicked 1 time\""), std::string::npos) << log;
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    unlink(out.c_str());
}

}  // namespace
