// The research-world launcher in a real window under the shared Xvfb,
// clicked with xdotool: clicks made while a world starts come to nothing
// once it has ended (the main dialog takes no input meanwhile, and what
// reached it is not kept for later).  The worlds run headless for two
// seconds each.  Skips itself without a display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/ndialog.h"
#include "gfx/test/nxvfb.h"
#include "Tarvel_Launcher/launcher.h"
#include "test/nwindowtest.h"

namespace fs = std::filesystem;

namespace {

using namespace ntest;

const char* const kTitle = "Tarvel Virtual Environment V1.7";

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The middle of a control of the main dialog, in pixels (its place in
// dialog units, from launcher.cc's template).
struct Spot {
    int x, y;
};
Spot middle(int x, int y, int w, int h) { return {nDluToPixelsX(x + w / 2), nDluToPixelsY(y + h / 2)}; }
const Spot kRecall = middle(10, 124, 78, 16);
const Spot kRidge = middle(92, 124, 78, 16);
const Spot kQuitButton = middle(92, 146, 78, 14);
// "<<  Back" of the Recall Atoll options.
const Spot kBack = middle(88, 94, 74, 16);

class TarvelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = windowTestMissing({"xdotool", "timeout"}, display);
        if (!missing.empty()) GTEST_SKIP() << missing;
        hold = std::make_unique<XHold>(display);
        ASSERT_TRUE(hold->open()) << "cannot open " << display;
        const char* s = getenv("HX_HOME");
        ASSERT_TRUE(s && *s);
        for (const char* d : {"apps", "avatars", "fonts", "gui", "scripts", "sounds", "worlds"})
            fs::create_directory_symlink(fs::path(s) / d, home.path / d);
        fs::create_directories(home.path / "users");
        std::ofstream(home.file("globalSettings")) << "sound-enabled=false\nuse-head-tracker=false\n";
        // Real dialogs; each world runs headless for two seconds.
        ASSERT_EQ(runProcess({TARVEL_PROGRAM},
                             {{"HX_HOME", home.str()},
                              {"HX_DIALOG", "fltk"},
                              {"DISPLAY", display},
                              {"HX_GFX", "null"},
                              {"ROLLWAY_AUTOPILOT", "2"}},
                             "", &pid),
                  0);
        win = waitForWindow(kTitle);
        ASSERT_FALSE(win.empty()) << "the main dialog did not appear";
        pause(300);  // let it draw
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The data files, sorted.
    std::vector<std::string> logs() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home.path / "data", ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Waits (at most a minute, scaled by the build's slowdown) for the first
    // n logs to be ended: the n-th world is over.
    bool waitForEndedLogs(size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ceiling(60));
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<std::string> l = logs();
            bool ended = l.size() >= n;
            for (size_t k = 0; ended && k < n; ++k) {
                const std::string text = readFile(home.file("data/" + l[k]));
                ended = text.size() > 8 && text.compare(text.size() - 8, 8, "</data>\n") == 0;
            }
            if (ended) return true;
            if (!running()) return false;
            pause(50);
        }
        return false;
    }
    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return true;
        pid = 0;
        return false;
    }
    // Quit until the program ends: its exit code, -1 when it did not end.
    int quit() { return clickUntilExit(pid, win, kQuitButton.x, kQuitButton.y, 10); }

    std::string display, win;
    std::unique_ptr<XHold> hold;
    TempDir home{"tarvelwin"};
    pid_t pid = 0;
};

TEST_F(TarvelWindow, ADoubleClickRunsOneWorld) {
    std::string out;
    capture("xdotool mousemove --window " + win + " " + std::to_string(kRidge.x) + " " + std::to_string(kRidge.y) +
                " click --repeat 2 --delay 120 1",
            out);
    ASSERT_TRUE(waitForEndedLogs(1)) << "the world did not run";
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(logs().size(), 1u) << "the second click ran a second world after the first";
}

// A double click on Recall Atoll opens its options with Drive under the
// pointer: the second click belongs to the double click, not to Drive, and
// no trial starts.  "<<  Back" then closes the options (a trial started by
// the second click would have hidden them and taken the click away).
TEST_F(TarvelWindow, ADoubleClickOnRecallAtollStartsNoTrial) {
    for (int gap : {60, 150, 250}) {
        SCOPED_TRACE("clicks " + std::to_string(gap) + " ms apart");
        std::string out;
        capture("xdotool mousemove --window " + win + " " + std::to_string(kRecall.x) + " " +
                    std::to_string(kRecall.y) + " click --repeat 2 --delay " + std::to_string(gap) + " 1",
                out);
        ASSERT_FALSE(waitForWindow("Recall Atoll").empty()) << "the options did not open";
        ASSERT_TRUE(clickUntil("Recall Atoll", kBack.x, kBack.y, [] { return !windowShown("Recall Atoll"); }))
            << "the options did not close";
        ASSERT_TRUE(running());
        ASSERT_EQ(logs(), std::vector<std::string>{}) << "the second click started a trial";
    }
    EXPECT_EQ(quit(), 0);
}

TEST_F(TarvelWindow, AQuitClickedWhileAWorldStartsIsNotDoneAfterIt) {
    std::string out;
    capture("xdotool mousemove --window " + win + " " + std::to_string(kRidge.x) + " " + std::to_string(kRidge.y) +
                " click 1 sleep 0.05 mousemove --window " + win + " " + std::to_string(kQuitButton.x) + " " +
                std::to_string(kQuitButton.y) + " click 1",
            out);
    ASSERT_TRUE(waitForEndedLogs(1)) << "the world did not run, or the program ended with it";
    // The program goes on: another world starts from the main dialog.
    // (A click made while a world ends is thrown away like those made while
    // it runs: Ridge Crossing is clicked until the second world is seen.)
    clickUntil(kTitle, kRidge.x, kRidge.y, [&] { return logs().size() == 2 || !running(); }, 3, 10);
    ASSERT_TRUE(running()) << "the Quit clicked earlier ended the program";
    ASSERT_EQ(logs().size(), 2u) << "a second world did not start";
    ASSERT_TRUE(waitForEndedLogs(2));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(logs().size(), 2u);
}

}  // namespace
