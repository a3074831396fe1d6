// The scene demo runs headless with the null setting.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gfx/ntexture.h"
#include "test/ntestsupport.h"

namespace {

// Runs the scene demo script in a shell, checks its exit status and its printed text for 60
// headless frames without a warning, then reads back the BMP it shot.
TEST(DemoTest, SceneDemoRunsHeadless) {
    // The process id keeps test processes running at the same time from overwriting one another's
    // picture and log.
    std::string out = ::testing::TempDir() + "gfx_demo_" + std::to_string(getpid());
    std::string text;
    int rc = ntest::runShell("demos/scene.tcl", "-shot '" + out + ".bmp'", out + ".log", &text);
    ASSERT_NE(rc, -1);
    EXPECT_EQ(rc, 0) << text;
    EXPECT_NE(text.find("running headless"), std::string::npos) << text;
    EXPECT_NE(text.find("scene demo: 60 frames"), std::string::npos) << text;
    EXPECT_EQ(text.find("WARN"), std::string::npos) << "every file of the demo loads: " << text;
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    std::string err;
    EXPECT_TRUE(n_load_image_rgba(out + ".bmp", w, h, px, err)) << err;
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    unlink((out + ".bmp").c_str());
    unlink((out + ".log").c_str());
}

}  // namespace
