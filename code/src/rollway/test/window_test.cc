// The main program in a real window under the shared Xvfb: the login
// dialog photographed and checked at a few pixels (the logo, the status
// line), then ended by a real click on Quit; and the first run, handed over
// to the real configuration program and answered by real clicks.  Skips
// itself without a display.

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

#include "dialog/ndialog.h"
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

    // A busy machine may take longer to draw the logo: photograph again
    // (up to a few seconds) until its wheel is there, then check.
    const std::string shot = home + "/shot.ppm";
    Ppm img;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!capture("import -window " + win + " -depth 8 '" + shot + "'", out)) {
            stop();
            FAIL() << "no screenshot";
        }
        ASSERT_TRUE(readPpm(shot, img));
        if (img.w == 376 && img.h == 504 && near(img.at(150, 262), 0xF1C453, 40)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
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

// The windows of that exact name that are on the screen (mapped).
std::vector<std::string> visibleWindows(const std::string& name) {
    std::string out;
    capture("xdotool search --onlyvisible --name '^" + name + "$'", out);
    std::vector<std::string> ids;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        if (nl > at) ids.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return ids;
}

// Waits up to 20 s for a window of that name on the screen: its id, or "".
std::string waitForWindow(const std::string& name) {
    std::string out;
    if (!capture("timeout 20 xdotool search --sync --onlyvisible --name '^" + name + "$'", out)) return "";
    return out.substr(0, out.find('\n'));
}

void clickAt(const std::string& win, int x, int y) {
    std::string out;
    capture("xdotool mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) + " click 1", out);
}

TEST(LoginWindow, TheFirstRunBoxIsGoneWhileTheConfigurationProgramRuns) {
    const std::string display = hx_xvfb_display();
    if (display.empty()) GTEST_SKIP() << "no X display";
    setenv("DISPLAY", display.c_str(), 1);
    std::string out;
    for (const char* tool : {"xdotool", "timeout"})
        if (!capture(std::string("command -v ") + tool, out)) GTEST_SKIP() << tool << " missing";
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

    // A home without "users/guest": the first run.  apps/rollway is a real
    // folder, where the configuration program starts and finds the home
    // two levels up.
    char tmpl[] = "/tmp/rollwayfirstXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string home = tmpl;
    const char* stage = getenv("HX_HOME");
    ASSERT_TRUE(stage && *stage);
    for (const char* d : {"avatars", "fonts", "gui", "scripts", "sounds", "worlds"})
        fs::create_directory_symlink(fs::path(stage) / d, fs::path(home) / d);
    fs::create_directories(home + "/apps/rollway");
    for (const char* d : {"scripts", "images"})
        fs::create_directory_symlink(fs::path(stage) / "apps" / "rollway" / d, fs::path(home) / "apps" / "rollway" / d);

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string k = kv.substr(0, kv.find('='));
        if (k != "HX_HOME" && k != "HX_DIALOG" && k != "DISPLAY" && k != "HX_GFX" && k != "VELQ_DATA_DIR")
            envText.push_back(kv);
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
    // The configuration program is the main program's child: on a failure
    // it is stopped by its id first, then the main program.
    auto stop = [&] {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child = 0;
        while (children >> child) kill(child, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    };

    const std::string box = waitForWindow("QEN VELQ Rollway");
    if (box.empty()) {
        stop();
        FAIL() << "the first-run box did not appear";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // OK sits in the middle of the box's bottom row.
    capture("xdotool getwindowgeometry --shell " + box, out);
    int w = 0, h = 0;
    for (size_t at = 0; at < out.size();) {
        size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    ASSERT_GT(w, 0);
    clickAt(box, w / 2, h - 14 - 13);

    // The configuration program opens with its Add New User dialog; the
    // answered box is no longer on the screen meanwhile.
    const std::string add = waitForWindow("Add New User");
    if (add.empty()) {
        stop();
        FAIL() << "the configuration program did not open Add New User";
    }
    EXPECT_TRUE(visibleWindows("QEN VELQ Rollway").empty()) << "the answered box stays on the screen";

    // Cancel, then Done: the configuration program ends and start-up goes on.
    clickAt(add, nDluToPixelsX(121 + 29), nDluToPixelsY(48 + 7));
    const std::string config = waitForWindow("Rollway Configuration");
    ASSERT_FALSE(config.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickAt(config, nDluToPixelsX(196 + 29), nDluToPixelsY(129 + 7));
    const std::string login = waitForWindow("QEN-VELQ Wheelchair Simulation - Login");
    if (login.empty()) {
        stop();
        FAIL() << "the login window did not appear after the configuration program";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickAt(login, 308, 480);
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
    // What the configuration program made is where the main program looks.
    EXPECT_TRUE(fs::is_directory(home + "/users/guest"));
    std::error_code ec;
    fs::remove_all(home, ec);
}

TEST(LoginWindow, TheSetupDialogLeavesTheScreenWhileAWorldRuns) {
    const std::string display = hx_xvfb_display();
    if (display.empty()) GTEST_SKIP() << "no X display";
    setenv("DISPLAY", display.c_str(), 1);
    std::string out;
    for (const char* tool : {"xdotool", "timeout"})
        if (!capture(std::string("command -v ") + tool, out)) GTEST_SKIP() << tool << " missing";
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

    char tmpl[] = "/tmp/rollwaydriveXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string home = tmpl;
    const char* stage = getenv("HX_HOME");
    ASSERT_TRUE(stage && *stage);
    for (const char* d : {"apps", "avatars", "fonts", "gui", "scripts", "sounds", "worlds"})
        fs::create_directory_symlink(fs::path(stage) / d, fs::path(home) / d);
    fs::create_directories(home + "/users/guest");
    // Without sound: there is no sound device here.
    std::ofstream(home + "/globalSettings") << "sound-enabled=false\n";

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string k = kv.substr(0, kv.find('='));
        if (k != "HX_HOME" && k != "HX_DIALOG" && k != "DISPLAY" && k != "HX_GFX" && k != "ROLLWAY_AUTOPILOT")
            envText.push_back(kv);
    }
    // The world runs headless for two seconds, while its dialogs are real.
    for (std::string kv : {"HX_HOME=" + home, std::string("HX_DIALOG=fltk"), "DISPLAY=" + display,
                           std::string("HX_GFX=null"), std::string("ROLLWAY_AUTOPILOT=2")})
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

    // The guest (the name shown at the first start) drives offline.
    const std::string login = waitForWindow("QEN-VELQ Wheelchair Simulation - Login");
    if (login.empty()) {
        stop();
        FAIL() << "the login window did not appear";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickAt(login, 188, 480);
    const char* setupTitle = "QEN-VELQ Wheelchair Simulation - User Setup";
    std::string setup = waitForWindow(setupTitle);
    if (setup.empty()) {
        stop();
        FAIL() << "the set-up dialog did not appear";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickAt(setup, 268, 380);  // Drive
    // While the world runs the set-up dialog is off the screen.  (The
    // session lasts two seconds; a dialog left on the screen would stay
    // there until it ends.)
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = visibleWindows(setupTitle).empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the set-up dialog stays on the screen while the world runs";

    // It comes back when the session has ended: Logout, then Quit.
    setup = waitForWindow(setupTitle);
    if (setup.empty()) {
        stop();
        FAIL() << "the set-up dialog did not come back after the session";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickAt(setup, 376, 380);  // Logout
    for (int i = 0; i < 200 && !visibleWindows(setupTitle).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = -1;
    for (int i = 0; i < 150; ++i) {
        if (i % 30 == 0) clickAt(login, 308, 480);  // Quit (again, should a busy program have missed it)
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        status = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (status == -1) {
        stop();
        FAIL() << "Logout and Quit did not end the program";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
