// Start-up, the first run, the quick road and the logins, offline and
// online, through the headless dialog backend.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "rollway/shared/globalsettings.h"
#include "rollway/shared/userfolders.h"
#include "isdtest.h"
#include "rollwaytest.h"
#include "simserverfixture.h"

using namespace rollway;
namespace fs = std::filesystem;

namespace {

// A password full of what a script line would interpret.
const std::string kWildPassword = "p$a[b]{c}\"d;e\\f g#";

// Fixture for whole runs of the program: login, logout and quit queue scripted steps on h, and
// nothing happens until run() starts the program and plays them. The order of the calls is
// therefore the order in which the person at the dialogs acts, and the step that ends the program
// is queued before run().
class LoginTest : public RollwayTest {
protected:
    void SetUp() override {
        RollwayTest::SetUp();
        if (HasFatalFailure()) return;  // no home: nothing is written anywhere
        addUser("anna", "secret12");
    }
    void TearDown() override {
        // The variable belongs to the process, not to the fixture: left set by one of the quick
        // tests, it would still be there for the tests that follow.
        unsetenv("ROLLWAY_AUTOPILOT");
        RollwayTest::TearDown();
    }
    // Type a name and a password and click a Drive command.
    void login(const std::string& name, const std::string& password, int button) {
        // The step runs inside run(), after this function has returned, so it takes copies of the
        // name, the password and the button; references would dangle.
        h->User().When("login", [=](nDialogUser& u) {
            u.Type(kUserName, name);
            u.Type(kPassword, password);
            u.Click(button);
        });
    }
    void logout() {
        h->User().When("setup", [](nDialogUser& u) { u.Click(kLogout); });
    }
    void quit() {
        // Waits for a visible Quit button, since the button is hidden while a login is in
        // progress. Without the condition the step could be used up on a dialog that is still
        // busy.
        h->User().When("login", [](const nDialog& d) { return d.IsVisible(kQuit); },
                       [](nDialogUser& u) { u.Click(kQuit); });
    }
};

// ---------------------------------------------------------------------------
// Pure parts
// ---------------------------------------------------------------------------

TEST(QuickCommandLine, OnlyTheWholeLineInAnyCase) {
    // quick is true for a single word that equals "-quick" without regard to case. A second word
    // spoils it even when it is empty ({"-quick", ""}), and so does a leading blank.
    struct Row {
        std::vector<std::string> args;
        bool quick;
    } rows[] = {
        {{"-quick"}, true},   {{"-QUICK"}, true},          {{"-Quick"}, true},     {{}, false},
        {{"-quick", "x"}, false}, {{"-quickly"}, false},   {{"quick"}, false},     {{"-quick", ""}, false},
        {{" -quick"}, false}, {{"-add"}, false},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const auto& a : r.args) line += "[" + a + "]";
        EXPECT_EQ(isQuickCommandLine(r.args), r.quick) << line;
    }
}

// The program takes nothing or the quick road; anything else is refused,
// naming the first word it does not know.
TEST(QuickCommandLine, AnythingElseIsRefused) {
    // fault is the whole message, "" for an accepted line. In these rows a leading "-" decides
    // between "unknown option" and "unexpected argument", which is why " -quick" with its blank is
    // an argument; a repeated -quick has a message of its own.
    struct Row {
        std::vector<std::string> args;
        const char* fault;
    } rows[] = {
        {{}, ""},
        {{"-quick"}, ""},
        {{"-Quick"}, ""},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"-x"}, "unknown option \"-x\""},
        {{"-quickly"}, "unknown option \"-quickly\""},
        {{"quick"}, "unexpected argument \"quick\""},
        {{"-quick", "x"}, "unexpected argument \"x\""},
        {{"-quick", ""}, "unexpected argument \"\""},
        {{" -quick"}, "unexpected argument \" -quick\""},
        {{"-quick", "-QUICK"}, "-quick stands alone on the command line"},
    };
    for (const Row& r : rows) EXPECT_EQ(commandLineFault(r.args), r.fault) << ::testing::PrintToString(r.args);
}

// The size is split at the first "x": "1600x1200x2" gives width 1600 and height "1200x2", and a
// text without "x" serves as both. The bits per pixel are used again for the zbuf part, and a
// windowed mode has no type part.
TEST(DisplayMode, TextFromTheGlobalSettings) {
    ntest::TempDir tmp("rwmode");
    struct Row {
        const char* resolution;
        const char* bits;
        const char* fullscreen;
        const char* text;
    } rows[] = {
        {"1024x768", "32", "true", "dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)"},
        {"800x600", "16", "false", "dev(0)-w(800)-h(600)-bpp(16)-zbuf(16)"},
        {"1280x1024", "32", "True", "dev(0)-w(1280)-h(1024)-bpp(32)-zbuf(32)"},  // only "true" is true
        {"640", "32", "true", "dev(0)-type(full)-w(640)-h(640)-bpp(32)-zbuf(32)"},  // no "x": both
        {"1600x1200x2", "32", "false", "dev(0)-w(1600)-h(1200x2)-bpp(32)-zbuf(32)"},
    };
    for (const Row& r : rows) {
        GlobalSettings s(tmp.file("globalSettings"));
        s.reset();
        s.setResolution(r.resolution);
        s.setBitsPerPixel(r.bits);
        s.setValue("use-fullscreen", r.fullscreen);
        EXPECT_EQ(displayModeText(s), r.text) << r.resolution << " " << r.bits << " " << r.fullscreen;
    }
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

TEST_F(LoginTest, StartsWithTheDefaultsAndWritesThemWhenItEnds) {
    // With no settings file the program has to supply the values itself; the comparison with
    // kDefaults after the run then shows that the defaults were also written to the file.
    fs::remove(home + "/globalSettings");
    // The expectations in the step count for nothing if the login dialog never comes up, so the
    // step records that it ran.
    bool checked = false;
    h->User().When("login", [&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        EXPECT_EQ(d.GetTitle(), "QEN-VELQ Wheelchair Simulation - Login");
        EXPECT_EQ(d.GetText(kUserName), "guest");
        EXPECT_EQ(d.GetText(kLoginStatus), "Welcome to Rollway Version 2.1");
        EXPECT_TRUE(d.HasPicture(kLogo));
        EXPECT_TRUE(d.HasTimer(0));
        EXPECT_FALSE(d.IsVisible(kCancelLogin));
        EXPECT_EQ(tcl("/sys/servers/gfx.getdisplaymode"), "dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)");
        EXPECT_EQ(tcl("exists /sys/servers/data"), "1");
        EXPECT_EQ(tcl("/sys/servers/data.getclass"), "rwdata");
        EXPECT_EQ(tcl("exists /sys/servers/audio"), "1");  // sound is on by default
        checked = true;
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(statusTexts("startup", kStartupStatus), (std::vector<std::string>{"Creating kernel...", "Configuring..."}));
    EXPECT_TRUE(boxes().empty());
    for (const auto& d : GlobalSettings::kDefaults) EXPECT_EQ(getGlobal(d.key), d.value) << d.key;
    EXPECT_TRUE(exists("n_runlog.txt"));
}

TEST_F(LoginTest, SettingsChooseTheGraphicsServerAndItsMode) {
    setGlobal("gfx-server-type", "OpenGL");
    setGlobal("resolution", "800x600");
    setGlobal("bits-per-pixel", "16");
    setGlobal("use-fullscreen", "false");
    setGlobal("user-name", "anna");
    h->User().When("login", [&](nDialogUser& u) {
        // The text made from the settings carries no type for a window; the server reports
        // type(win) when asked for its mode.
        EXPECT_EQ(tcl("/sys/servers/gfx.getdisplaymode"), "dev(0)-type(win)-w(800)-h(600)-bpp(16)-zbuf(16)");
        EXPECT_EQ(tcl("exists /sys/servers/audio"), "0");  // sound off
        EXPECT_EQ(u.Dialog().GetText(kUserName), "anna");
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
}

// Whatever the setting names, this system draws with OpenGL, and the log
// says so; the class is the one the setting chooses.
TEST_F(LoginTest, TheLogNamesTheGraphicsServerThatDraws) {
    // The setting is compared with regard to case: "Direct3D" gives nd3d8server, while "direct3d"
    // ends up with nglserver like "OpenGL". A null note means that the log must not hold the
    // remark about OpenGL at all.
    struct Row {
        const char* type;
        const char* cls;
        const char* note;
    } rows[] = {
        {"Direct3D", "nd3d8server", "gfx-server-type \"Direct3D\": this system draws with OpenGL\n"},
        {"OpenGL", "nglserver", nullptr},
        {"direct3d", "nglserver", "gfx-server-type \"direct3d\": this system draws with OpenGL\n"},
    };
    for (const Row& r : rows) {
        setGlobal("gfx-server-type", r.type);
        ntest::LogCapture log;
        h->User().When("login", [&](nDialogUser& u) {
            EXPECT_EQ(tcl("/sys/servers/gfx.getclass"), r.cls);
            u.Click(kQuit);
        });
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(log.contains("Creating OpenGL gfx server\n")) << r.type;
        EXPECT_FALSE(log.contains("Creating Direct3D")) << r.type;
        if (r.note) {
            EXPECT_TRUE(log.contains(r.note)) << r.type;
        } else {
            EXPECT_FALSE(log.contains("this system draws with")) << r.type;
        }
    }
}

TEST_F(LoginTest, TheHeadTrackerSettingRunsTheShippedTrackerScript) {
    setGlobal("use-head-tracker", "true");
    h->User().When("login", [&](nDialogUser& u) {
        // No driver library is set: the tracker is made and finds no
        // device.
        EXPECT_EQ(tcl("exists /sys/servers/tracker"), "1");
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(statusTexts("startup", kStartupStatus),
              (std::vector<std::string>{"Creating kernel...", "Configuring...", "Searching for headtracker..."}));
    const std::string log = readFile("n_runlog.txt");
    EXPECT_NE(log.find("Unable to find head tracker device"), std::string::npos) << log;
    EXPECT_EQ(log.find("intertrax.tcl"), std::string::npos) << log;
}

TEST_F(LoginTest, TheHeadTrackerLibraryIsTheOneTheGlobalSettingsName) {
    // Taken out of the environment for this test, so that the library has to come from the
    // head-tracker-library setting.
    ntest::ScopedEnv env("HX_TRACKER_LIBRARY", nullptr);
    // dev points into the loaded test library, whose state is not tied to the program object and
    // can be read after run(). It is reset before use and again at the end, so that present = 1
    // and the reset count do not reach another test.
    IsdTestDevice* dev = isdTestDevice(HX_ISDTEST_LIBRARY);
    ASSERT_NE(dev, nullptr);
    isdTestReset(dev);
    dev->present = 1;
    setGlobal("use-head-tracker", "true");
    setGlobal("head-tracker-library", HX_ISDTEST_LIBRARY);
    h->User().When("login", [&](nDialogUser& u) {
        EXPECT_EQ(tcl("exists /sys/servers/tracker"), "1");
        EXPECT_EQ(tcl("/sys/servers/tracker.toggle"), "false");
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_NE(readFile("n_runlog.txt").find("Found head tracker, device handle 1"), std::string::npos);
    EXPECT_EQ(dev->resets, 1);
    isdTestReset(dev);
}

TEST_F(LoginTest, ABrokenSettingsFileStopsTheStartUpWithoutAnEngine) {
    // A folder where the file should be: it cannot be read, and not for
    // want of a file.
    fs::remove(home + "/globalSettings");
    fs::create_directory(home + "/globalSettings");
    h->User()
        .When("login", [&](nDialogUser& u) {
            EXPECT_EQ(app().getScriptServer(), nullptr);
            EXPECT_EQ(app().getGlobalSettings(), nullptr);
            // Start-up failed but the login dialog can still be used; without a script server an
            // online login gets a message box of its own, the second one expected below.
            u.Type(kUserName, "anna");
            u.Type(kPassword, "secret12");
            u.Click(kDriveOnline);
        })
        .When("login", [](const nDialog& d) { return d.IsVisible(kQuit); },
              [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    auto b = boxes();
    ASSERT_EQ(b.size(), 2u);
    // rfind with position 0 tests for the beginning: whatever follows the first line of the
    // message is left open.
    EXPECT_EQ(b[0].rfind("Error: There is a problem with the configuration file\n", 0), 0u) << b[0];
    EXPECT_EQ(b[1], "ERROR!: Can't start client, script server is down.");
}

TEST_F(LoginTest, FirstRunHandsOverToTheConfigurationProgramAndWaits) {
    makeHome({.guest = false});
    // A program of the same name in the working directory is never started.
    const std::string cwd = home + "/elsewhere";
    fs::create_directory(cwd);
    // The decoy leaves a file beside itself when it runs. It has to be executable and lie in the
    // working directory, or the missing file would prove nothing.
    writeFile("elsewhere/rwconfig", "#!/bin/sh\ntouch \"$(dirname \"$0\")/decoy-ran\"\n");
    fs::permissions(cwd + "/rwconfig", fs::perms::owner_all);
    fs::current_path(cwd);
    // The started program writes its argument, its working directory, the home it was given and
    // "done" to this file, line by line. The step below compares the whole text, with both paths
    // canonical so that a link in the temporary path makes no difference.
    setenv("RWCONFIG_STANDIN_LOG", (home + "/standin.txt").c_str(), 1);

    h->User().When("login", [&](nDialogUser& u) {
        // Start-up went on only after the stand-in had ended.
        EXPECT_TRUE(exists("users/guest"));
        // Started two folders below home, and told the home.
        EXPECT_EQ(readFile("standin.txt"), "-add\n" + fs::canonical(home + "/apps/rollway").string() + "\n" +
                                               fs::canonical(home).string() + "\ndone\n");
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    unsetenv("RWCONFIG_STANDIN_LOG");
    EXPECT_FALSE(exists("elsewhere/decoy-ran"));
    ASSERT_FALSE(h->Boxes().empty());
    const nTranscriptEntry box = h->Boxes()[0];
    EXPECT_EQ(box.title, "QEN VELQ Rollway");
    EXPECT_EQ(box.icon, nBoxIcon::Information);
    EXPECT_EQ(box.text,
              "Rollway has detected that it is being run for the first time.\n"
              "Please take a moment and enter the user information for those\n"
              "who will be using the software.  Thank you.\n");
    // The settings were read after the hand-over: the stand-in's own ones.
    EXPECT_EQ(getGlobal("organization"), "Stand-in School");
}

TEST_F(LoginTest, ARelativeVelqDataDirMeansOneFolderForBothPrograms) {
    // Started in "elsewhere" with VELQ_DATA_DIR=velq: the users are in
    // elsewhere/velq/users, also for the configuration program, which is
    // started in apps/rollway.
    makeHome({.guest = false});
    const std::string cwd = home + "/elsewhere";
    fs::create_directories(cwd + "/velq");
    fs::current_path(cwd);
    setenv("RWCONFIG_STANDIN_LOG", (home + "/standin.txt").c_str(), 1);
    setenv("VELQ_DATA_DIR", "velq", 1);
    // The relative part leads from home/users over to elsewhere/velq/users, so this anna lies in
    // the folder that "velq" names when read from the start folder.
    addUser("../elsewhere/velq/users/anna", "secret12");
    login("anna", "secret12", kDriveOffline);
    logout();
    quit();
    EXPECT_EQ(run(), 0);
    // Read after the run because the program replaces the relative value with the full path, which
    // still holds for a child started in another folder. Copied before unsetenv, after which the
    // pointer may no longer be valid.
    const char* velq = getenv("VELQ_DATA_DIR");
    const std::string seen = velq ? velq : "";
    unsetenv("VELQ_DATA_DIR");
    unsetenv("RWCONFIG_STANDIN_LOG");
    EXPECT_TRUE(exists("elsewhere/velq/users/guest"));
    EXPECT_FALSE(exists("apps/rollway/velq"));
    EXPECT_EQ(seen, fs::canonical(cwd + "/velq").string());
    ASSERT_EQ(boxes().size(), 1u);  // the first-run box, no login error
    EXPECT_TRUE(exists("elsewhere/velq/users/anna/userSettings"));
}

TEST_F(LoginTest, AMissingConfigurationProgramIsNoReasonToStop) {
    makeHome({.guest = false});
    options.configProgram = home + "/no-such-program";
    h->User().When("login", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(LoginTest, TheLogoCapturesTheMouseOnceAndReleasesIt) {
    h->User().When("login", [&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        u.MoveMouse(10, 10);
        EXPECT_FALSE(d.HasCapture());
        // The picture lies between the outer positions: (150, 320) captures the mouse, (160, 322)
        // is still inside and must keep the capture, and (270, 335) is outside and releases it.
        // The capture is what lets the dialog hear of the move that leaves the picture.
        u.MoveMouse(150, 320);
        EXPECT_TRUE(d.HasCapture());
        EXPECT_EQ(nGetCursor(), nCursor::Hand);
        u.MoveMouse(160, 322);
        EXPECT_TRUE(d.HasCapture());
        u.ClickMouse(20, 20);  // outside: nothing
        u.MoveMouse(270, 335);
        EXPECT_FALSE(d.HasCapture());
        EXPECT_EQ(nGetCursor(), nCursor::Arrow);
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
}

// ---------------------------------------------------------------------------
// Offline logins
// ---------------------------------------------------------------------------

TEST_F(LoginTest, OfflineLoginTable) {
    addUser("Bert", "hunter22");
    fs::create_directory(home + "/users/carl");  // no password file
    // storedName tells how far the check came. The name is written once the exact folder is found,
    // before the password is looked at: "anna" with a wrong or empty password stores "anna", while
    // "Anna" and "nobody" leave "guest". The guest, typed in any case, needs no password and is
    // stored as "".
    struct Row {
        std::string name, password;
        std::string box;  // "" for none
        std::string status;
        bool setup;
        std::string storedName;
    } rows[] = {
        {"nobody", "x", "User \"nobody\" does not exist.  Please try again.",
         "User \"nobody\" does not exist.  Please try again.", false, "guest"},
        {"anna", "wrongpass", "Password invalid for user \"anna\".  Please try again.",
         "Password invalid for user \"anna\".  Please try again.", false, "anna"},
        {"Anna", "secret12", "User Name and Password are case-sensitive.  Please try again.",
         "User Name and Password are case-sensitive.  Please try again.", false, "guest"},
        {"bert", "hunter22", "User Name and Password are case-sensitive.  Please try again.",
         "User Name and Password are case-sensitive.  Please try again.", false, "guest"},
        {"anna", "", "Please enter a password.", "Please enter a password.", false, "anna"},
        {"", "", "Please enter a user name.", "Please enter a user name.", false, "guest"},
        {"../users/anna", "secret12", "User \"../users/anna\" does not exist.  Please try again.",
         "User \"../users/anna\" does not exist.  Please try again.", false, "guest"},
        {"carl", "whatever", "ERROR:  Password file corrupted or missing for user \"carl\".",
         "Verifying username and password...", false, "carl"},
        {"anna", "secret12", "", "Ready.", true, "anna"},
        {"Bert", "hunter22", "", "Ready.", true, "Bert"},
        {"guest", "", "", "Ready.", true, ""},
        {"GUEST", "", "", "Ready.", true, ""},
        {"Guest", "anything", "", "Ready.", true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("login " + r.name + " / " + r.password);
        // Both values differ from what a successful offline login stores, so a row that fails can
        // show which of them it left alone. Even the guest rows change the name, from "guest" to
        // "".
        setGlobal("user-name", "guest");
        setGlobal("drive-mode", "online");
        h->ClearTranscript();
        // Stays empty when the set-up dialog never comes, which is what the failing rows expect.
        // On success it is compared with the name as typed: "GUEST" is shown that way although ""
        // is stored.
        std::string setupName;
        login(r.name, r.password, kDriveOffline);
        if (r.setup)
            h->User().When("setup", [&](nDialogUser& u) {
                setupName = u.Dialog().GetText(kSetupName);
                u.Click(kLogout);
            });
        quit();
        EXPECT_EQ(run(), 0);
        auto b = boxes();
        if (r.box.empty()) {
            EXPECT_TRUE(b.empty()) << b[0];
        } else {
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(b[0], "Login Error: " + r.box);
            EXPECT_EQ(h->Boxes()[0].icon, nBoxIcon::Error);
            EXPECT_EQ(h->Boxes()[0].dialog, "login");
        }
        auto st = statusTexts("login", kLoginStatus);
        ASSERT_FALSE(st.empty());
        // For carl the last status is still the verifying text: the box reports the missing
        // password file but the status line does not change, unlike the other failures here, where
        // both carry the same text.
        EXPECT_EQ(st.back(), r.status);
        EXPECT_EQ(setupName, r.setup ? r.name : "");
        EXPECT_EQ(getGlobal("user-name"), r.storedName);
        EXPECT_EQ(getGlobal("drive-mode"), r.setup ? "offline" : "online");
        program.reset();
    }
    // A failed login changes no user's files.
    EXPECT_EQ(fs::file_size(home + "/users/anna/colors"), 9u);
}

// On a shared training PC the next person must not drive as the last one:
// after Logout (or a set-up ended by a lost network) the password field is
// empty, the user name stays.
TEST_F(LoginTest, LogoutClearsThePasswordSoTheNextPersonMustTypeOne) {
    // A null tclBeforeDrive ends the set-up by Logout. Otherwise the script line runs first and
    // puts the network into a state other than logged in, and the click on Drive then leads back
    // to the login dialog.
    struct Row {
        const char* how;
        int button;
        const char* tclBeforeDrive;  // null: Logout
    } rows[] = {
        {"offline, Logout", kDriveOffline, nullptr},
        {"online, Logout", kDriveOnline, nullptr},
        {"online, network lost", kDriveOnline, "set net::state connected"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.how);
        useRecordingNet({"0"});
        h->ClearTranscript();
        // Starts as a text that is not the expected one, so a login step that never ran cannot
        // pass for a cleared password.
        std::string nameAfter, passwordAfter = "<not seen>";
        login("anna", "secret12", r.button);
        h->User().When("setup", [&](nDialogUser& u) {
            if (!r.tclBeforeDrive) {
                u.Click(kLogout);
                return;
            }
            tcl(r.tclBeforeDrive);
            u.Click(kDrive);
        });
        h->User().When("login", [](const nDialog& d) { return d.IsVisible(kQuit); },
                       [&](nDialogUser& u) {
                           nameAfter = u.Dialog().GetText(kUserName);
                           passwordAfter = u.Dialog().GetText(kPassword);
                           u.Click(kDriveOffline);  // the next person, without typing
                       });
        quit();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(nameAfter, "anna");
        EXPECT_EQ(passwordAfter, "");
        auto b = boxes();
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.back(), "Login Error: Please enter a password.");
        program.reset();
    }
}

// The plain file holds the password behind a tag and a tab. Logging in with it writes colors and
// removes passwd.txt, so of the two files the folder ends up with the converted one alone.
TEST_F(LoginTest, APlainPasswordFileIsConvertedAtTheFirstLogin) {
    fs::create_directory(home + "/users/dora");
    writeFile("users/dora/passwd.txt", "<Password>\tlongword9\n");
    login("dora", "longword9", kDriveOffline);
    logout();
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(exists("users/dora/passwd.txt"));
    EXPECT_TRUE(exists("users/dora/colors"));
}

// ---------------------------------------------------------------------------
// The quick road
// ---------------------------------------------------------------------------

TEST_F(LoginTest, QuickDrivesOneSessionWithTheStoredUserAndQuits) {
    // The quick road takes both the user and the choice between offline and online from the stored
    // settings. No dialog steps are queued here, since the session must get from start to end
    // without anyone clicking.
    setGlobal("user-name", "anna");
    setGlobal("drive-mode", "offline");
    setenv("ROLLWAY_AUTOPILOT", "0.3 2 0", 1);
    EXPECT_EQ(run({"-QUICK"}), 0);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    // The login and set-up dialogs were never shown; the session ran.
    EXPECT_EQ(statusTexts("login", kLoginStatus),
              (std::vector<std::string>{"Welcome to Rollway Version 2.1", "Verifying username and password...", "Ready."}));
    EXPECT_EQ(statusTexts("progress", kProgressStatus), (std::vector<std::string>{"Saving settings...", "Encrypting data..."}));
    EXPECT_TRUE(exists("data/rollway_profile_anna.cfg"));
    EXPECT_EQ(getGlobal("drive-mode"), "offline");
}

// A failed quick login does not fall back to the login dialog, so no step is queued for one. A
// single box names the unknown user, the program still returns 0, and the empty progress list
// shows that no session was driven.
TEST_F(LoginTest, QuickWithAnUnknownStoredUserQuitsAtOnce) {
    setGlobal("user-name", "zed");
    EXPECT_EQ(run({"-quick"}), 0);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Login Error: User \"zed\" does not exist.  Please try again."}));
    EXPECT_TRUE(statusTexts("progress", kProgressStatus).empty());
}

// Three runs share one home. The first stores "" for a guest typed as "Guest", the second shows
// that "" comes back as "guest" in the login field, and the third drives a quick session with it.
TEST_F(LoginTest, AGuestLoginStoresAnEmptyNameThatTheNextStartReadsAsTheGuest) {
    login("Guest", "", kDriveOffline);
    logout();
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(getGlobal("user-name"), "");
    program.reset();

    h->User().When("login", [](nDialogUser& u) {
        EXPECT_EQ(u.Dialog().GetText(kUserName), "guest");
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    program.reset();

    setenv("ROLLWAY_AUTOPILOT", "0.2", 1);
    h->ClearTranscript();
    EXPECT_EQ(run({"-quick"}), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_EQ(statusTexts("progress", kProgressStatus), (std::vector<std::string>{"Saving settings...", "Encrypting data..."}));
    // The guest's session is not logged.
    EXPECT_FALSE(exists("data/rollway_profile_guest.cfg"));
    // Both spellings are looked for, since file names here are case-sensitive and the guest was
    // typed with a capital in the first run.
    EXPECT_FALSE(exists("data/rollway_profile_Guest.cfg"));
}

// Nothing is typed: the password comes from what is stored for the user and goes through a script
// command to net::login. Comparing whole words shows that "$", the brackets, braces, quote,
// backslash and blanks arrived as one argument.
TEST_F(LoginTest, QuickOnlineLogsInWithTheStoredPassword) {
    addUser("wild", kWildPassword);
    setGlobal("user-name", "wild");
    setGlobal("drive-mode", "online");
    useRecordingNet({"0"});
    setenv("ROLLWAY_AUTOPILOT", "0.2", 1);
    EXPECT_EQ(run({"-quick"}), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_EQ(netCalls("net::login"), (std::vector<std::vector<std::string>>{{"net::login", "wild", kWildPassword}}));
    EXPECT_EQ(netCalls("net::setJoinVars"),
              (std::vector<std::vector<std::string>>{{"net::setJoinVars", "yard", "chair", "Red", "male"}}));
    EXPECT_EQ(netCalls("net::leave").size(), 1u);
    EXPECT_EQ(netCalls("net::logout").size(), 1u);
}

TEST_F(LoginTest, QuickOnlineThroughARealServer) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    addUser("anna", "secret12");
    // Two files that match and one that does not: the upload takes data_1.txt and data_2.txt, and
    // notes.txt has to stay behind although it lies in the same folder.
    writeFile("users/anna/data_1.txt", "first");
    writeFile("users/anna/data_2.txt", "second");
    writeFile("users/anna/notes.txt", "not sent");
    setGlobal("user-name", "anna");
    setGlobal("drive-mode", "online");
    setGlobal("server-name", "127.0.0.1");
    // The port is the one the server process got when it started, so the server has to be running
    // before the settings are written.
    setGlobal("server-port", std::to_string(server.port()));
    setenv("ROLLWAY_AUTOPILOT", "0.5 2 0", 1);
    EXPECT_EQ(run({"-quick"}), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_EQ(getGlobal("drive-mode"), "online");
    const std::string log = server.log();
    // The first login made the server's account; the session joined and
    // left the yard, sent the user's data files and logged out.
    for (const char* line : {"account anna created", "anna logged in", "anna joined yard", "anna left yard",
                             "anna logged out"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The loop above has to come first: find gives npos, the largest value, for a missing line, so
    // an absent "anna left yard" would satisfy this comparison on its own.
    EXPECT_LT(log.find("anna joined yard"), log.find("anna left yard"));
    EXPECT_EQ(ntest::readFile(server.filesDir() + "/anna/data_1.txt"), "first");
    EXPECT_EQ(ntest::readFile(server.filesDir() + "/anna/data_2.txt"), "second");
    EXPECT_FALSE(ntest::fs::exists(server.filesDir() + "/anna/notes.txt"));
    EXPECT_EQ(log.find("secret12"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Online logins
// ---------------------------------------------------------------------------

TEST_F(LoginTest, OnlineLoginTable) {
    addUser("Zoë-1_x", kWildPassword);
    // The address holds blanks, a bracketed command, a variable and a semicolon. Pasted into a
    // script line, "[exit 3]" would run and "31 52" would be two arguments; net::setctrladdress
    // must get exactly two words.
    setGlobal("server-name", "srv [exit 3] $x;y");
    setGlobal("server-port", "31 52");
    // answers are what successive net::login calls return. On "2" the program calls
    // net::createuser once and logs in again, so {"2", "0"} has two logins and one creation, while
    // a second "2" ends with an error and no further try. "9" is a cancelled login and shows no
    // box. A text that is no known code, even an empty one, is quoted in the message.
    struct Row {
        std::vector<std::string> answers;
        std::string box;  // "" for none
        std::string status;
        bool setup;
        size_t logins, createusers;
    } rows[] = {
        {{"0"}, "", "Ready.", true, 1, 0},
        {{"1"}, "Could not log in.  Timed out waiting for server.", "Could not log in.  Timed out waiting for server.",
         false, 1, 0},
        {{"2", "0"}, "", "Ready.", true, 2, 1},
        {{"2", "2"}, "Error creating new user on the server.", "Error creating new user on the server.", false, 2, 1},
        {{"4"}, "Could not log in.  User Zoë-1_x is already logged in.",
         "Could not log in.  User Zoë-1_x is already logged in.", false, 1, 0},
        {{"9"}, "", "Login cancelled.", false, 1, 0},
        {{"7 odd [x] {y}"}, "Could not log in.  net::login returned: 7 odd [x] {y}",
         "Could not log in.  net::login returned: 7 odd [x] {y}", false, 1, 0},
        {{""}, "Could not log in.  net::login returned: ", "Could not log in.  net::login returned: ", false, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("answers " + r.answers[0]);
        // The recorded calls pile up in this file across runs, so it is removed to make the counts
        // below those of one row.
        fs::remove(home + "/netcalls.txt");
        setGlobal("drive-mode", "offline");
        useRecordingNet(r.answers);
        h->ClearTranscript();
        bool sawSetup = false;
        login("Zoë-1_x", kWildPassword, kDriveOnline);
        if (r.setup)
            h->User().When("setup", [&](nDialogUser& u) {
                sawSetup = true;
                EXPECT_TRUE(u.Dialog().IsEnabled(kUpdate));
                u.Click(kLogout);
            });
        quit();
        EXPECT_EQ(run(), 0);
        auto b = boxes();
        if (r.box.empty()) {
            EXPECT_TRUE(b.empty()) << b[0];
        } else {
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(b[0], "Login Error: " + r.box);
        }
        EXPECT_EQ(statusTexts("login", kLoginStatus).back(), r.status);
        EXPECT_EQ(sawSetup, r.setup);
        // Every word arrived as it was typed.
        auto logins = netCalls("net::login");
        EXPECT_EQ(logins.size(), r.logins);
        for (const auto& c : logins) EXPECT_EQ(c, (std::vector<std::string>{"net::login", "Zoë-1_x", kWildPassword}));
        auto creates = netCalls("net::createuser");
        EXPECT_EQ(creates.size(), r.createusers);
        for (const auto& c : creates)
            EXPECT_EQ(c, (std::vector<std::string>{"net::createuser", "Zoë-1_x", kWildPassword}));
        EXPECT_EQ(netCalls("net::setctrladdress"),
                  (std::vector<std::vector<std::string>>{{"net::setctrladdress", "srv [exit 3] $x;y", "31 52"}}));
        EXPECT_EQ(netCalls("net::logout").size(), r.setup ? 1u : 0u);
        EXPECT_EQ(getGlobal("drive-mode"), r.setup ? "online" : "offline");
        // The password is nowhere in the run log.
        EXPECT_EQ(readFile("n_runlog.txt").find(kWildPassword), std::string::npos);
        program.reset();
    }
}

// There is one answer for each of the two runs, and the calls of both are compared together at the
// end. With no password typed, the server gets the guest password of the settings, "guest" at
// first and "other" after the change. The name is sent as typed, "GUEST" included.
TEST_F(LoginTest, TheGuestLogsInOnlineWithTheGuestPassword) {
    useRecordingNet({"0", "0"});
    login("GUEST", "", kDriveOnline);
    logout();
    quit();
    EXPECT_EQ(run(), 0);
    program.reset();
    setGlobal("guest-password", "other");
    login("guest", "", kDriveOnline);
    logout();
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(netCalls("net::login"), (std::vector<std::vector<std::string>>{{"net::login", "GUEST", "guest"},
                                                                            {"net::login", "guest", "other"}}));
}

TEST_F(LoginTest, VoiceServersComeWithTheFirstOnlineLoginWhenVoiceIsOn) {
    // A fake microphone: the machine running the tests may have none.
    ntest::ScopedEnv mic("HX_CAPTURE", "fake");
    setGlobal("sound-enabled", "true");
    for (bool voip : {false, true}) {
        SCOPED_TRACE(voip ? "voip-enabled" : "voip off");
        setGlobal("voip-enabled", voip ? "true" : "false");
        useRecordingNet({"0"});
        login("anna", "secret12", kDriveOnline);
        // Collects three answers of 0 or 1 in the order audioin, hawkvoice, speech: "111" with
        // voice on, "001" with voice off, where the speech server alone is there.
        std::string servers;
        h->User().When("setup", [&](nDialogUser& u) {
            for (const char* path : {"/sys/servers/audioin", "/sys/servers/hawkvoice", "/sys/servers/speech"})
                servers += tcl(std::string("exists ") + path);
            u.Click(kLogout);
        });
        quit();
        EXPECT_EQ(run(), 0);
        // The speech server comes with the sound (scripts:audio.tcl).
        EXPECT_EQ(servers, voip ? "111" : "001");
        program.reset();
    }
}

TEST_F(LoginTest, AStoredPasswordLongerThanTheServerTakesStillLogsIn) {
    // Earlier configuration programs stored passwords of up to 127
    // characters; the login field takes 119 of them, the server the first 59.
    std::string longPassword;
    // The alphabet repeated up to 100 characters, between the two limits: the login field takes it
    // whole, so the local check sees all 100, while the server gets a text cut after 59, which
    // ends in "g" (58 % 26 is 6).
    for (int i = 0; i < 100; ++i) longPassword += (char)('a' + i % 26);
    addUser("lena", longPassword);
    useRecordingNet({"0"});
    login("lena", longPassword, kDriveOffline);
    logout();
    login("lena", longPassword, kDriveOnline);
    logout();
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_EQ(statusTexts("login", kLoginStatus).back(), "Ready.");
    EXPECT_EQ(netCalls("net::login"),
              (std::vector<std::vector<std::string>>{{"net::login", "lena", longPassword.substr(0, 59)}}));
}

TEST_F(LoginTest, ANameTakenOnTheServerRenamesTheUserAndLogsInAgain) {
    addUser("bert", "hunter22");
    // The answer "3" says that the name is taken on the server and opens the rename dialog; the
    // "0" is for the second login, under the new name.
    useRecordingNet({"3", "0"});
    login("anna", "secret12", kDriveOnline);
    h->User()
        .When("rename", [&](nDialogUser& u) {
            nDialog& d = u.Dialog();
            EXPECT_EQ(d.GetText(kRenameName), "anna");
            EXPECT_EQ(d.GetText(kRenameMessage),
                      "The user name you have chosen is already in use by another user.  Please enter a new name for "
                      "\"anna\"");
            u.Type(kRenameName, "bert");  // exists here: the dialog stays
            u.Click(kRenameOk);
            EXPECT_FALSE(d.IsEnded());
            EXPECT_EQ(d.GetText(kRenameMessage),
                      "Sorry, the new name you just entered is also in use.  Please enter another name for \"anna\"");
            u.Type(kRenameName, "anna_2");
            u.Click(kRenameOk);
        })
        .When("setup", [&](nDialogUser& u) {
            EXPECT_EQ(u.Dialog().GetText(kSetupName), "anna_2");
            EXPECT_EQ(app().getLoginDialog()->GetText(kUserName), "anna_2");
            u.Click(kLogout);
        });
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    // The folder was moved with its contents rather than copied: colors is found under the new
    // name, the old folder is gone, and the refused name bert still has its own file.
    EXPECT_TRUE(exists("users/anna_2/colors"));
    EXPECT_FALSE(exists("users/anna"));
    EXPECT_TRUE(exists("users/bert/colors"));
    EXPECT_EQ(netCalls("net::login"), (std::vector<std::vector<std::string>>{{"net::login", "anna", "secret12"},
                                                                            {"net::login", "anna_2", "secret12"}}));
    // The stored name is the one the local check wrote.
    EXPECT_EQ(getGlobal("user-name"), "anna");
}

TEST_F(LoginTest, ANewNameIsNoLongerThanTheLoginTakes) {
    // The new name is typed into the login field and checked there again:
    // a name the login field would cut could never log in.
    useRecordingNet({"3", "0"});
    login("anna", "secret12", kDriveOnline);
    // 127 characters are typed and kMaxUserNameLength, 119, of them are kept; the folder, the
    // set-up dialog and the second login must agree on that same shortened name.
    const std::string typed(127, 'r');
    const std::string kept(kMaxUserNameLength, 'r');
    h->User()
        .When("rename", [&](nDialogUser& u) {
            u.Type(kRenameName, typed);
            u.Click(kRenameOk);
        })
        .When("setup", [&](nDialogUser& u) {
            EXPECT_EQ(u.Dialog().GetText(kSetupName), kept);
            u.Click(kLogout);
        });
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_TRUE(exists("users/" + kept + "/colors"));
    // An ASSERT, because the next line indexes the second call. Its entry [1] is the user name,
    // behind the command name at [0].
    ASSERT_EQ(netCalls("net::login").size(), 2u);
    EXPECT_EQ(netCalls("net::login")[1][1], kept);
}

// A cancelled rename is a decision and not an error: no box comes up, the folder keeps its name,
// and there is no second net::login. quit then finds the login dialog ready again.
TEST_F(LoginTest, CancellingTheRenameEndsTheLoginQuietly) {
    useRecordingNet({"3"});
    login("anna", "secret12", kDriveOnline);
    h->User().When("rename", [](nDialogUser& u) { u.Click(kRenameCancel); });
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_TRUE(exists("users/anna"));
    EXPECT_EQ(netCalls("net::login").size(), 1u);
}

// The name "visitor" is free, yet the rename is refused because the folder is the guest's. The
// login ends there: the one box comes from the rename, and the single answer "3" leaves none for a
// second net::login.
TEST_F(LoginTest, TheGuestFolderIsNeverRenamed) {
    useRecordingNet({"3"});
    login("guest", "", kDriveOnline);
    h->User().When("rename", [](nDialogUser& u) {
        u.Type(kRenameName, "visitor");
        u.Click(kRenameOk);
    });
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Error: Error renaming directory.  User was not renamed."}));
    EXPECT_TRUE(exists("users/guest"));
    EXPECT_FALSE(exists("users/visitor"));
}

TEST_F(LoginTest, CancelDuringAWaitingLoginAndClosingIsRefusedMeanwhile) {
    // The answer "wait" keeps net::login from returning, so the two delayed steps act while the
    // program is still inside the login: the first looks at the busy dialog and tries to close it,
    // the second cancels the login.
    useRecordingNet({"wait"});
    login("anna", "secret12", kDriveOnline);
    h->User()
        .After(50, "login", [&](nDialogUser& u) {
            nDialog& d = u.Dialog();
            EXPECT_TRUE(app().isLoginBusy());
            EXPECT_FALSE(d.IsVisible(kQuit));
            EXPECT_TRUE(d.IsVisible(kCancelLogin));
            EXPECT_FALSE(d.IsEnabled(kUserName));
            // Closing the window now would take the engine away under the
            // waiting script: it is refused.
            u.Close();
            EXPECT_FALSE(d.IsDestroyed());
        })
        .After(30, "login", [](nDialogUser& u) { u.Click(kCancelLogin); })
        .When("login", [](const nDialog& d) { return d.IsVisible(kQuit); },
              [&](nDialogUser& u) {
                  EXPECT_FALSE(app().isLoginBusy());
                  EXPECT_FALSE(u.Dialog().IsVisible(kCancelLogin));
                  EXPECT_TRUE(u.Dialog().IsEnabled(kPassword));
                  u.Close();  // now it ends the program
              });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(statusTexts("login", kLoginStatus).back(), "Login cancelled.");
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

TEST_F(LoginTest, WithNoServerAtTheAddressTheLoginCannotConnect) {
    // A port that nothing listens on.
    int port;
    {
        // The server is started just to learn a port number and ends with this block, so the port
        // was in use a moment ago and nothing answers on it now.
        SimServerProcess gone;
        ASSERT_TRUE(gone.start());
        port = gone.port();
    }
    setGlobal("server-name", "127.0.0.1");
    setGlobal("server-port", std::to_string(port));
    h->User().When("login", [](nDialogUser& u) {
        u.Type(kUserName, "anna");
        u.Type(kPassword, "secret12");
        u.Click(kDriveOnline);
    });
    quit();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(statusTexts("login", kLoginStatus).back(), "Could not connect to server.  (Are you connected to the Internet?)");
    EXPECT_EQ(getGlobal("drive-mode"), "offline");
}

}  // namespace
