// The main program in a real window under the shared Xvfb: the login
// dialog photographed and checked at a few pixels (the logo, the status
// line), then ended by a real click on Quit.  Skips itself without a display.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rollway/launcher.h"
#include "test/nwindowtest.h"
#include "gfx/test/nxvfb.h"

// Two calls of Xlib, declared here: its header's macros (None, Bool)
// collide with GoogleTest's names.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char*);
int XCloseDisplay(_XDisplay*);
}

extern char** environ;

namespace fs = std::filesystem;
using namespace rollway;

namespace {

using ntest::Ppm;
using ntest::capture;
using ntest::readPpm;





bool near(uint32_t c, uint32_t want, int tol) {
    for (int s = 0; s < 24; s += 8) {
        int a = (c >> s) & 0xFF, b = (want >> s) & 0xFF;
        if (abs(a - b) > tol) return false;
    }
    return true;
}

int brightness(uint32_t c) { return (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }

TEST(LoginWindow, TheLoginDialogOnScreen) {
    const std::string display = hx_xvfb_display();
    if (display.empty()) GTEST_SKIP() << "no X display";
    setenv("DISPLAY", display.c_str(), 1);
    std::string out;
    for (const char* tool : {"xdotool", "import", "timeout"})
        if (!capture(std::string("command -v ") + tool, out)) GTEST_SKIP() << tool << " missing";

    // Hold a connection, so that a server that resets when its last client
    // leaves cannot refuse the program's window meanwhile.
    _XDisplay* keep = nullptr;
    for (int i = 0; i < 50 && !keep; ++i) {
        keep = XOpenDisplay(display.c_str());
        if (!keep) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(keep, nullptr) << "cannot open " << display;
    struct Closer {
        _XDisplay* d;
        ~Closer() { XCloseDisplay(d); }
    } closer{keep};

    // A home folder of its own: the staged data linked in, the guest there.
    char tmpl[] = "/tmp/rollwaywinXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string home = tmpl;
    const char* stage = getenv("HX_HOME");
    ASSERT_TRUE(stage && *stage);
    for (const char* d : {"apps", "avatars", "fonts", "gui", "scripts", "sounds", "worlds"})
        fs::create_directory_symlink(fs::path(stage) / d, fs::path(home) / d);
    fs::create_directories(home + "/users/guest");

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string k = kv.substr(0, kv.find('='));
        if (k != "HX_HOME" && k != "HX_DIALOG" && k != "DISPLAY" && k != "HX_GFX") envText.push_back(kv);
    }
    for (std::string kv : {"HX_HOME=" + home, std::string("HX_DIALOG=fltk"), "DISPLAY=" + display,
                           std::string("HX_GFX=null")})
        envText.push_back(kv);
    std::vector<char*> envp;
    for (auto& kv : envText) envp.push_back(kv.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ROLLWAY_PROGRAM), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ROLLWAY_PROGRAM, nullptr, nullptr, argv, envp.data()), 0);
    auto stop = [&] {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    };

    std::string ids;
    if (!capture("timeout 20 xdotool search --sync --onlyvisible --name '^QEN-VELQ Wheelchair Simulation - Login$'",
                 ids) ||
        ids.empty()) {
        stop();
        FAIL() << "the login window did not appear";
    }
    const std::string win = ids.substr(0, ids.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it draw

    const std::string shot = home + "/shot.ppm";
    if (!capture("import -window " + win + " -depth 8 '" + shot + "'", out)) {
        stop();
        FAIL() << "no screenshot";
    }
    Ppm img;
    ASSERT_TRUE(readPpm(shot, img));
    EXPECT_EQ(img.w, 376);
    EXPECT_EQ(img.h, 504);
    if (img.w == 376 && img.h == 504) {
        // The logo: its dark blue sky at the top, the yellow wheel.
        EXPECT_TRUE(near(img.at(5, 5), 0x16324F, 24)) << std::hex << img.at(5, 5);
        EXPECT_TRUE(near(img.at(150, 262), 0xF1C453, 40)) << std::hex << img.at(150, 262);
        // The status line below the logo: grey, with the welcome in dark text.
        int dark = 0;
        for (int y = 350; y < 364; ++y)
            for (int x = 100; x < 280; ++x)
                if (brightness(img.at(x, y)) < 90) ++dark;
        EXPECT_GT(dark, 40);
        EXPECT_GT(brightness(img.at(20, 500)), 150);
    }

    // A real click on Quit ends the program, which writes its settings.
    capture("xdotool mousemove --window " + win + " 308 480 click 1", out);
    int status = -1;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        status = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (status == -1) {
        stop();
        FAIL() << "Quit did not end the program";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(home + "/globalSettings"));
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
