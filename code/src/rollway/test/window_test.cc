// The main program in a real window under the shared Xvfb: the login
// dialog photographed and checked at a few pixels (the logo, the status
// line), then ended by a real click on Quit; the first run, handed over to
// the real configuration program and answered by real clicks; and a
// session, during which the set-up dialog is off the screen.  Skips itself
// without a display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dialog/ndialog.h"
#include "gfx/test/nxvfb.h"
#include "rollway/launcher.h"
#include "rollway/shared/userfolders.h"
#include "test/nwindowtest.h"

namespace fs = std::filesystem;

namespace {

using namespace ntest;

const char* const kLoginTitle = "QEN-VELQ Wheelchair Simulation - Login";
const char* const kSetupTitle = "QEN-VELQ Wheelchair Simulation - User Setup";

bool near(uint32_t c, uint32_t want, int tol) {
    for (int s = 0; s < 24; s += 8) {
        int a = (c >> s) & 0xFF, b = (want >> s) & 0xFF;
        if (abs(a - b) > tol) return false;
    }
    return true;
}

int brightness(uint32_t c) { return (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Each test: the shared display held, a home folder of its own with the
// staged data linked in, and the program started there with the real
// dialogs and the null graphics (no world is looked at here).
class LoginWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = windowTestMissing({"xdotool", "import", "timeout"}, display);
        if (!missing.empty()) GTEST_SKIP() << missing;
        hold = std::make_unique<XHold>(display);
        ASSERT_TRUE(hold->open()) << "cannot open " << display;
        const char* s = getenv("HX_HOME");
        ASSERT_TRUE(s && *s);
        stage = s;
    }

    void TearDown() override {
        if (pid > 0) stop();
    }

    // Links the staged folders into the home ("apps/rollway/scripts" links
    // only that one and makes the folders above it real).
    void link(std::initializer_list<const char*> dirs) {
        for (const char* d : dirs) {
            fs::create_directories((home.path / d).parent_path());
            fs::create_directory_symlink(fs::path(stage) / d, home.path / d);
        }
    }

    void start(std::map<std::string, std::string> env = {}) {
        env.insert({{"HX_HOME", home.str()}, {"HX_DIALOG", "fltk"}, {"DISPLAY", display}, {"HX_GFX", "null"}});
        ASSERT_EQ(runProcess({ROLLWAY_PROGRAM}, env, "", &pid), 0);
    }

    // The program and any program it started (the configuration program)
    // are stopped: after a failure, nothing is left on the screen.
    void stop() {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child = 0;
        while (children >> child) kill(child, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }

    // Waits for the program to end (clicking at a point of a window now and
    // then, should a busy program have missed the first click); its exit
    // code, or -1 when it did not end normally in time.
    int waitForEnd(const std::string& win = "", int x = 0, int y = 0) { return clickUntilExit(pid, win, x, y); }

    std::string display, stage;
    std::unique_ptr<XHold> hold;
    TempDir home{"rollwaywin"};
    pid_t pid = 0;
};

TEST_F(LoginWindow, TheLoginDialogOnScreen) {
    link({"apps", "avatars", "fonts", "gui", "scripts", "sounds", "worlds"});
    fs::create_directories(home.path / "users" / "guest");
    start();
    const std::string win = waitForWindow(kLoginTitle);
    ASSERT_FALSE(win.empty()) << "the login window did not appear";
    pause(300);  // let it draw

    // A busy machine may take longer to draw the logo: photograph again
    // (up to a few seconds) until its wheel is there, then check.
    const std::string shot = home.file("shot.ppm");
    Ppm img;
    std::string out;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(capture("import -window " + win + " -depth 8 '" + shot + "'", out)) << "no screenshot";
        ASSERT_TRUE(readPpm(shot, img));
        if (img.w == 376 && img.h == 520 && near(img.at(150, 262), 0xF1C453, 40)) break;
        pause(150);
    }
    EXPECT_EQ(img.w, 376);
    EXPECT_EQ(img.h, 520);
    if (img.w == 376 && img.h == 520) {
        // The logo: its dark blue sky at the top, the yellow wheel.
        EXPECT_TRUE(near(img.at(5, 5), 0x16324F, 24)) << std::hex << img.at(5, 5);
        EXPECT_TRUE(near(img.at(150, 262), 0xF1C453, 40)) << std::hex << img.at(150, 262);
        // The status line below the logo: grey, with the welcome in dark text.
        int dark = 0;
        for (int y = 350; y < 364; ++y)
            for (int x = 100; x < 280; ++x)
                if (brightness(img.at(x, y)) < 90) ++dark;
        EXPECT_GT(dark, 40);
        EXPECT_GT(brightness(img.at(20, 516)), 150);
    }

    // A real click on Quit ends the program, which writes its settings.
    EXPECT_EQ(waitForEnd(win, 308, 496), 0) << "Quit did not end the program";
    EXPECT_TRUE(fs::exists(home.path / "globalSettings"));
}

TEST_F(LoginWindow, TheFirstRunBoxIsGoneWhileTheConfigurationProgramRuns) {
    // A home without "users/guest": the first run.  apps/rollway is a real
    // folder, where the configuration program starts and finds the home
    // two levels up.
    link({"avatars", "fonts", "gui", "scripts", "sounds", "worlds", "apps/rollway/scripts", "apps/rollway/images"});
    start({{"VELQ_DATA_DIR", ""}});

    const std::string box = waitForWindow("QEN VELQ Rollway");
    ASSERT_FALSE(box.empty()) << "the first-run box did not appear";
    // OK sits in the middle of the box's bottom row.
    int w = 0, h = 0;
    ASSERT_TRUE(windowSize(box, w, h));
    // The configuration program opens with its Add New User dialog; the
    // answered box is no longer on the screen meanwhile.
    ASSERT_TRUE(clickUntil("QEN VELQ Rollway", w / 2, h - 14 - 13, [] { return windowShown("Add New User"); }))
        << "the configuration program did not open Add New User";
    EXPECT_TRUE(visibleWindows("QEN VELQ Rollway").empty()) << "the answered box stays on the screen";

    // Cancel, then Done: the configuration program ends and start-up goes on.
    ASSERT_TRUE(clickUntil("Add New User", nDluToPixelsX(121 + 29), nDluToPixelsY(48 + 7),
                           [] { return !windowShown("Add New User"); }))
        << "Cancel did not close Add New User";
    ASSERT_TRUE(clickUntil("Rollway Configuration", nDluToPixelsX(196 + 29), nDluToPixelsY(129 + 7),
                           [] { return windowShown(kLoginTitle); }))
        << "the login window did not appear after the configuration program";
    const std::string login = waitForWindow(kLoginTitle);
    ASSERT_FALSE(login.empty());
    EXPECT_EQ(waitForEnd(login, 308, 496), 0) << "Quit did not end the program";
    // What the configuration program made is where the main program looks.
    EXPECT_TRUE(fs::is_directory(home.path / "users" / "guest"));
}

TEST_F(LoginWindow, TheSetupDialogLeavesTheScreenWhileAWorldRuns) {
    link({"apps", "avatars", "fonts", "gui", "scripts", "sounds", "worlds"});
    fs::create_directories(home.path / "users" / "guest");
    // Without sound: there is no sound device here.
    std::ofstream(home.file("globalSettings")) << "sound-enabled=false\n";
    // The world runs headless for two seconds, while its dialogs are real.
    start({{"ROLLWAY_AUTOPILOT", "2"}});

    // The guest (the name shown at the first start) drives offline.
    const std::string login = waitForWindow(kLoginTitle);
    ASSERT_FALSE(login.empty()) << "the login window did not appear";
    ASSERT_TRUE(clickUntil(kLoginTitle, 188, 496, [] { return windowShown(kSetupTitle); }))
        << "the set-up dialog did not appear";
    // Drive.  While the world runs the set-up dialog is off the screen.
    // (The session lasts two seconds; a dialog left on the screen would
    // stay there until it ends.)  A second Drive would start a second
    // session: its rounds are long.
    EXPECT_TRUE(clickUntil(kSetupTitle, 268, 380, [] { return !windowShown(kSetupTitle); }, 10, 3))
        << "the set-up dialog stays on the screen while the world runs";

    // It comes back when the session has ended: Logout, then Quit.
    ASSERT_FALSE(waitForWindow(kSetupTitle).empty()) << "the set-up dialog did not come back after the session";
    EXPECT_TRUE(clickUntil(kSetupTitle, 376, 380, [] { return !windowShown(kSetupTitle); }))
        << "Logout did not take the set-up dialog away";
    EXPECT_EQ(waitForEnd(login, 308, 496), 0) << "Logout and Quit did not end the program";
}

// A save of the collision map (F7) that fails while the world runs is told
// in a box, and OK takes the box off the screen at once: the world goes on
// in view.  The end of the session tells that the map's edits were not
// saved.  The world runs in a real window here.
TEST_F(LoginWindow, TheMapNotSavedBoxClosesWhileTheWorldRunsAndTheEndTellsOfTheEdits) {
    link({"apps", "avatars", "fonts", "gui", "scripts", "sounds"});
    fs::copy(fs::path(stage) / "worlds", home.path / "worlds", fs::copy_options::recursive);
    fs::create_directories(home.path / "users" / "guest");
    std::ofstream(home.file("globalSettings")) << "sound-enabled=false\nuse-fullscreen=false\nresolution=640x480\n";
    start({{"HX_GFX", "gl"}, {"SDL_VIDEODRIVER", "x11"}});
    const std::string login = waitForWindow(kLoginTitle);
    ASSERT_FALSE(login.empty()) << "the login window did not appear";
    ASSERT_TRUE(clickUntil(kLoginTitle, 188, 496, [] { return windowShown(kSetupTitle); }))
        << "the set-up dialog did not appear";
    // Drive: the yard opens in a window of its own.
    ASSERT_TRUE(clickUntil(kSetupTitle, 268, 380, [] { return windowShown("Rollway"); }, 10, 3))
        << "the world did not open";
    const std::string world = waitForWindow("Rollway");
    ASSERT_FALSE(world.empty());

    // The map's cells file cannot be replaced now.  The map drawn (F6),
    // editing on (F9), the wall sub-cell under the cursor cleared while k is
    // held (the cursor starts at the origin, in the middle wall), and
    // F7 fails.
    const fs::path cells = home.path / "worlds" / "yard" / "yard.cmb";
    fs::remove(cells);
    fs::create_directory(cells);
    const char* const kBox = "Collision map not saved";
    std::string out;
    capture("xdotool key --window " + world + " F6 key --window " + world + " F9 keydown --window " + world + " k",
            out);
    for (int round = 0; round < 5 && !windowShown(kBox); ++round) {
        capture("xdotool key --window " + world + " F7", out);
        waitUntil([&] { return windowShown(kBox); }, ceiling(3));
    }
    const std::string box = waitForWindow(kBox);
    ASSERT_FALSE(box.empty()) << "the failed save was not told";
    int w = 0, h = 0;
    ASSERT_TRUE(windowSize(box, w, h));
    EXPECT_TRUE(clickUntil(kBox, w / 2, h - 14 - 13, [&] { return !windowShown(kBox); }))
        << "OK does not take the box off the screen";
    EXPECT_TRUE(windowShown("Rollway")) << "the world ended with the box";
    capture("xdotool keyup --window " + world + " k", out);

    // Esc ends the session, which says what was lost.
    for (int round = 0; round < 5 && windowShown("Rollway"); ++round) {
        capture("xdotool key --window " + world + " Escape", out);
        waitUntil([] { return !windowShown("Rollway"); }, ceiling(5));
    }
    ASSERT_FALSE(windowShown("Rollway")) << "Esc did not end the session";
    const std::string unsaved = waitForWindow("Data Not Saved");
    EXPECT_FALSE(unsaved.empty()) << "the end of the session told nothing";
    const std::string log = readFile(home.file("n_runlog.txt"));
    EXPECT_NE(log.find("The collision map's edits were not saved"), std::string::npos) << log;
    EXPECT_NE(log.find(cells.string()), std::string::npos) << log;
}

// Every text the programs put on a status line or in a box shows whole in
// the real windows: the status lines wrap and make their font smaller, the
// boxes grow with their text.  User names are of the longest length.
TEST(DialogTexts, EveryStatusAndBoxTextShowsWhole) {
    const std::string display = hx_xvfb_display();
    if (display.empty()) GTEST_SKIP() << "no X display";
    setenv("DISPLAY", display.c_str(), 1);
    std::string why;
    ASSERT_TRUE(nDialogOpen(nDialogBackendKind::Fltk, &why)) << why;

    std::string name;
    while (name.size() < kMaxUserNameLength) name += "Maximilian-Alexandra_";
    name.resize(kMaxUserNameLength);
    auto with = [&](const char* fmt) { return rollway::format(fmt, name.c_str()); };

    struct Place {
        const char* dialog;
        int id;
        std::vector<std::string> texts;
    };
    const std::vector<Place> places = {
        {"login", rollway::kLoginStatus,
         {"--", "Welcome to Rollway Version 2.1", "Verifying username and password...", "Please enter a user name.",
          kCaseMismatchMessage, with("User \"%s\" does not exist.  Please try again."), "Please enter a password.",
          with("Password invalid for user \"%s\".  Please try again."), "Starting network...",
          "Connecting to server...", "Login cancelled.",
          "Could not connect to server.  (Are you connected to the Internet?)", "Could not log in.  Unknown error.",
          "Could not log in.  Timed out waiting for server.", "Error creating new user on the server.",
          with("Could not log in.  User %s is already logged in."),
          "Could not log in.  net::login returned: 5 the server is busy, please try again later", "Ready.",
          with("User \"%s\" is driving in another Rollway.")}},
        {"startup", rollway::kStartupStatus,
         {"Creating kernel...", "Configuring...", "Searching for headtracker..."}},
        {"rename", rollway::kRenameMessage,
         {with("The user name you have chosen is already in use by another user.  Please enter a new name for "
               "\"%s\""),
          with("Sorry, the new name you just entered is also in use.  Please enter another name for \"%s\"")}},
        {"progress", rollway::kProgressStatus,
         {"...", "Saving settings...", "Encrypting data...", "Sending files to server..."}},
        {"progress", rollway::kProgressLine2,
         {with("data_registration_%s.txt"), "data_perftest_" + name + "_24-03-05_14-07-09_250.xml"}},
    };
    nDialogHandler plain;
    for (const Place& p : places) {
        const nDlgTemplate* t = rollway::dialogTemplate(p.dialog);
        ASSERT_NE(t, nullptr) << p.dialog;
        nDialog* d = nCreateDialog(*t, &plain);
        ASSERT_NE(d, nullptr);
        for (const std::string& text : p.texts) EXPECT_TRUE(d->TextFits(p.id, text)) << p.dialog << ": " << text;
        d->Destroy();
    }

    const std::vector<std::string> boxes = {
        with("ERROR:  Password file corrupted or missing for user \"%s\"."),
        with("User \"%s\" does not exist.  Please try again."),
        with("Could not log in.  User %s is already logged in."),
        with("User \"%s\" is driving in another Rollway, on this computer or on another one that shares the "
             "users' folders.\nA user drives one session at a time: end that session first, or log in as another "
             "user."),
        "There was a problem with the network connection. \nYou will have to login again.",
        "Rollway has detected that it is being run for the first time.\nPlease take a moment and enter the user "
        "information for those\nwho will be using the software.  Thank you.\n",
        with("Error loading avatar \"%s\""), with("Error loading world \"%s\": Can't find \"go.tcl\""),
        with("Password for \"%s\" is:  ") + std::string(59, 'p'),
        with("User \"%s\" already exists.\nPlease enter a different user name."),
        "Deleting users completely destroys all data that has been logged for that user.\n"
        "Also, if you have logged on the QEN network with a username and then delete it,\n"
        "it will be removed from your local machine, but will still exist on the central server.\n\n" +
            with("Delete user \"%s\"?"),
    };
    for (const std::string& text : boxes) EXPECT_TRUE(nMessageBoxTextFits(text)) << text;
    nDialogClose();
}

}  // namespace
