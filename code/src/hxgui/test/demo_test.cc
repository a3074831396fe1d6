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
    std::string cmd = std::string("'") + getenv("HX_STAGE_BIN") + "/hxsh' '" + getenv("HX_HOME") +
                      "/demos/gui.tcl' -click > '" + out + "' 2>&1";
    int rc = system(cmd.c_str());
    std::string log = ntest::readFile(out);
    ASSERT_TRUE(WIFEXITED(rc)) << log;
    EXPECT_EQ(WEXITSTATUS(rc), 0) << log;
    EXPECT_NE(log.find("running headless"), std::string::npos) << log;
    // One click; the second press, dragged off the button, does not count.
    EXPECT_NE(log.find("gui demo: 60 frames, status \"Clicked 1 time\""), std::string::npos) << log;
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    unlink(out.c_str());
}

}  // namespace
