// Echowalk's launcher on the headless dialog backend, in the test's
// process, with stand-ins for the ORB, the client and the world that note
// what they are asked (Tcl procedures named as the objects' commands).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dialog/test/headless_fixture.h"
#include "ewlauncher/ewsettings.h"
#include "ewlauncher/launcher.h"
#include "os/nendsignal.h"
#include "os/nos.h"
#include "test/ntestsupport.h"

using namespace ewl;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Pure parts
// ---------------------------------------------------------------------------

TEST(EwCommandLine, WordsNotSubstrings) {
    struct Case {
        Lines words;
        std::string file;
        bool quick, demo;
    } cases[] = {
        {{}, "ew.cfg", false, false},
        {{"-q"}, "ew.cfg", true, false},
        {{"-d", "-q"}, "ew.cfg", true, true},
        {{"-c", "teacher.cfg"}, "teacher.cfg", false, false},
        // Inside a word an option is no option.
        {{"-c", "my-demo.cfg"}, "my-demo.cfg", false, false},
        {{"-qd"}, "ew.cfg", false, false},
        {{"x-q"}, "ew.cfg", false, false},
        // "-c" last, or before another option, keeps ew.cfg.
        {{"-q", "-c"}, "ew.cfg", true, false},
        {{"-c", "-d"}, "ew.cfg", false, true},
        {{"-d", "-c", "two.cfg", "-q"}, "two.cfg", true, true},
    };
    for (const Case& c : cases) {
        CommandLine l = parseCommandLine(c.words);
        EXPECT_EQ(l.settingsFile, c.file) << ::testing::PrintToString(c.words);
        EXPECT_EQ(l.quick, c.quick) << ::testing::PrintToString(c.words);
        EXPECT_EQ(l.demo, c.demo) << ::testing::PrintToString(c.words);
    }
}

// Every word is one of the options (or -c's file); the first that is not
// is the reason to refuse the command line.
TEST(EwCommandLine, AWordThatIsNoOptionIsTheFault) {
    struct Case {
        Lines words;
        std::string fault;
    } cases[] = {
        {{}, ""},
        {{"-q", "-d", "-c", "two.cfg"}, ""},
        {{"-c"}, ""},
        {{"-c", "-q"}, ""},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"-x"}, "unknown option \"-x\""},
        {{"-qd"}, "unknown option \"-qd\""},
        {{"x-q"}, "unexpected argument \"x-q\""},
        {{"-q", "extra", "-y"}, "unexpected argument \"extra\""},
        {{"-c", "a.cfg", "b.cfg"}, "unexpected argument \"b.cfg\""},
        {{"-c", "-x"}, "unknown option \"-x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCommandLine(c.words).fault, c.fault) << ::testing::PrintToString(c.words);
}

TEST(EwErrorTexts, LoginAndOrb) {
    EXPECT_EQ(loginErrorText("InvalidPassword", "anna", "su@x"), "That password is not valid.  Please try again.");
    EXPECT_EQ(loginErrorText("UserAlreadyLoggedIn", "anna", "su@x"),
              "User 'anna' is already logged in.  If you are logged into this account\n"
              "on another machine, please log out there and try again.\n");
    EXPECT_EQ(loginErrorText("NoSuchUser", "anna", "su@x"),
              "There is no record of an account by the name of 'anna'.\nTo get an account, please write to su@x.\n");
    EXPECT_EQ(loginErrorText("Timeout", "anna", "su@x"), "Could not log into Echowalk server:  Timeout");
    EXPECT_EQ(orbErrorText("INITIALIZE", "h@x"), "Error initializing ORB:\nINITIALIZE");
    EXPECT_EQ(orbErrorText("TRANSIENT_ConnectFailed", "h@x").rfind("Could not connect to the server.\n", 0), 0u);
}

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

// How the stand-ins answer.
struct Answers {
    int readyAt = 2;             // the ORB check that says "true"
    std::string orbError;        // set: "getstatus" says "error" from the first check
    std::string hub = "true";    // logintoserverhub
    std::string p2p = "true";    // loginp2p
    std::string login = "true";  // loginuser
    std::string clientError;     // geterror
    std::string type = "teacher";
};

class EwLauncherTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        if (HasFatalFailure()) return;
        home = tmp.str();
        const char* stage = getenv("HX_HOME");
        ASSERT_TRUE(stage && *stage);
        fs::create_directory_symlink(fs::path(stage) / "scripts", fs::path(home) / "scripts");
        fs::create_directories(fs::path(home) / "apps" / "echowalk" / "scripts");
        writeFile("world/go.tcl", "note go\nproc /observer.start {} {note start}\n");
        runtime.emplace("XDG_RUNTIME_DIR", home.c_str());
        options.home = home;
    }
    void TearDown() override {
        program.reset();
        HeadlessTest::TearDown();
    }
    void writeFile(const std::string& rel, const std::string& text) {
        fs::path p = fs::path(home) / rel;
        fs::create_directories(p.parent_path());
        ntest::writeFile(p.string(), text);
    }
    static std::string quoted(const std::string& s) { return "{" + s + "}"; }
    // The start-up script with stand-ins that answer as a says.
    void standIns(const Answers& a) {
        std::ostringstream t;
        t << "set ::calls [file join [/sys/servers/file2.manglepath home:] calls.txt]\n"
             "proc note {args} { set f [open $::calls a]; puts $f [join $args |]; close $f }\n"
             "set ::checks 0\n"
          << "proc /sys/servers/orb.getstatus {} { incr ::checks; if {" << quoted(a.orbError)
          << " ne {}} {return error}; return starting }\n"
          << "proc /sys/servers/orb.getinitialized {} { expr {$::checks >= " << a.readyAt
          << " ? {true} : {false}} }\n"
          << "proc /sys/servers/orb.geterror {} { return " << quoted(a.orbError) << " }\n"
          << "proc /sys/servers/orb.connecttonameservice {} { note connecttonameservice }\n"
          << "proc /sys/ew/client.logintoserverhub {} { note logintoserverhub; return " << a.hub << " }\n"
          << "proc /sys/ew/client.loginp2p {address} { note loginp2p $address; return " << a.p2p << " }\n"
          << "proc /sys/ew/client.setusername {n} { note setusername $n }\n"
          << "proc /sys/ew/client.setpassword {p} { note setpassword $p }\n"
          << "proc /sys/ew/client.loginuser {} { note loginuser; return " << a.login << " }\n"
          << "proc /sys/ew/client.geterror {} { return " << quoted(a.clientError) << " }\n"
          << "proc /sys/ew/client.gettype {} { note gettype; return " << a.type << " }\n"
          << "proc /sys/ew/client.setsynchedobjectupdateperiod {p} { note period $p }\n"
          << "proc /sys/servers/data.setulenabled {b} { note ulenabled $b }\n"
          << "proc /usr/share/scene/listener.setmic {p} { note setmic $p }\n"
          << "proc /sys/servers/input.setjoybg {b} { note joybg $b }\n"
          << "/sys/servers/file2.setassign world [/sys/servers/file2.manglepath home:world]\n";
        writeFile("apps/echowalk/scripts/startup.tcl", t.str());
    }
    int run(const Lines& args) {
        program = std::make_unique<EwLauncher>(options);
        return program->run(args);
    }
    // What the stand-ins were asked, in order.
    Lines calls() {
        Lines out;
        std::ifstream in(home + "/calls.txt");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    Lines boxes() {
        Lines out;
        for (const auto& b : h->Boxes()) out.push_back(b.title + ": " + b.text);
        return out;
    }
    // The settings of the default file, written before the run.
    void settings(const std::function<void(GlobalSettings&)>& edit) {
        GlobalSettings g(home + "/ew.cfg");
        resetGlobalSettings(g);
        g.setUseFullscreen(false);
        edit(g);
        g.saveNow();
    }

    ntest::TempDir tmp{"ewlauncher"};
    std::optional<ntest::ScopedEnv> runtime;
    std::string home;
    std::unique_ptr<EwLauncher> program;
    EwLauncher::Options options;
};

TEST_F(EwLauncherTest, QuickDemoLoginRunsTheWorldAndWritesTheDefaults) {
    standIns({});
    EXPECT_EQ(run({"-q", "-d"}), 0);
    EXPECT_EQ(calls(), (Lines{"connecttonameservice", "logintoserverhub", "gettype", "setusername|a",
                              "setpassword|a", "loginuser", "gettype", "go", "ulenabled|false",
                              "setmic|/usr/share/scene/partner/head", "period|0.01", "start"}));
    EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(boxes());
    // A missing settings file gives the defaults, written at the end for
    // the owner alone.
    GlobalSettings g(home + "/ew.cfg");
    g.load();
    EXPECT_EQ(g.getResolution(), "1024x768");
    EXPECT_EQ(g.getGfxServerType(), "Direct3D");
    EXPECT_TRUE(g.getUseFullscreen());
    EXPECT_TRUE(g.getVoipEnabled());
    EXPECT_EQ(g.getP2P(), "");
    EXPECT_EQ(g.getDefaultUser(2), "b");
    struct stat st;
    ASSERT_EQ(stat((home + "/ew.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::exists(home + "/ew_runlog.txt"));
}

// The settings file holds the demonstration passwords: made by hand first,
// readable by everyone (as "printf 'use-fullscreen=false\n' > ew.cfg"
// leaves it), it is the owner's alone once the launcher has written it.
TEST_F(EwLauncherTest, AHandMadeSettingsFileIsTheOwnersAloneOnceWritten) {
    writeFile("ew.cfg", "use-fullscreen=false\n");
    ASSERT_EQ(chmod((home + "/ew.cfg").c_str(), 0644), 0);
    standIns({});
    EXPECT_EQ(run({"-q", "-d"}), 0);
    GlobalSettings g(home + "/ew.cfg");
    g.load();
    EXPECT_FALSE(g.getUseFullscreen());
    EXPECT_EQ(g.getDefaultPassword(1), "a");
    struct stat st;
    ASSERT_EQ(stat((home + "/ew.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A settings file edited by hand to hold only some keys: the others take
// their defaults (and are written with them at the end); a key set empty
// stays empty.
TEST_F(EwLauncherTest, KeysLeftOutOfTheSettingsFileTakeTheirDefaults) {
    writeFile("ew.cfg", "hub-address=lab-pc:1127\nuse-fullscreen=false\nweb-page=\n");
    std::unique_ptr<GlobalSettings> g = openGlobalSettings(home + "/ew.cfg");
    EXPECT_EQ(g->getHubAddress(), "lab-pc:1127");
    EXPECT_FALSE(g->getUseFullscreen());
    EXPECT_EQ(g->getWebPage(), "");
    for (const GlobalSettings::Default& d : GlobalSettings::kDefaults) {
        const std::string key = d.key;
        if (key == "hub-address" || key == "use-fullscreen" || key == "web-page") continue;
        EXPECT_EQ(g->getValue(key), d.value) << key;
    }
    g->saveNow();
    GlobalSettings written(home + "/ew.cfg");
    written.load();
    EXPECT_EQ(written.getGfxServerType(), "Direct3D");
    EXPECT_EQ(written.getSupportAddress(), "support@velq.example");
    EXPECT_EQ(written.getHubAddress(), "lab-pc:1127");
}

// The demonstration's microphone goes to the partner's head only where the
// world has a listener object; a world without one runs without an error.
TEST_F(EwLauncherTest, ADemoInAWorldWithoutAListenerRunsWithoutAFailedLine) {
    standIns({});
    const std::string startup = home + "/apps/echowalk/scripts/startup.tcl";
    std::string text = ntest::readFile(startup);
    const size_t at = text.find("proc /usr/share/scene/listener.setmic");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) + 1 - at);
    writeFile("apps/echowalk/scripts/startup.tcl", text);
    ntest::LogCapture log;
    EXPECT_EQ(run({"-q", "-d"}), 0);
    EXPECT_EQ(log.text().find("failed"), std::string::npos) << log.text();
    EXPECT_EQ(calls(), (Lines{"connecttonameservice", "logintoserverhub", "gettype", "setusername|a",
                              "setpassword|a", "loginuser", "gettype", "go", "ulenabled|false", "period|0.01",
                              "start"}));
}

TEST_F(EwLauncherTest, TheTypedNameAndPasswordReachTheClientUnchanged) {
    standIns({});
    settings([](GlobalSettings&) {});
    const std::string name = "an na \"[exit]\" {x";
    const std::string password = "p w;$x\\ [list]";
    h->User().When("login", [&](nDialogUser& u) {
        u.Type(kUserName, name);
        u.Type(kPassword, password);
        u.Click(kLogin);
    });
    EXPECT_EQ(run({}), 0);
    Lines c = calls();
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[3], "setusername|" + name);
    EXPECT_EQ(c[4], "setpassword|" + password);
    EXPECT_EQ(c.back(), "start");
}

TEST_F(EwLauncherTest, FailuresAreBoxedAndNothingFurtherRuns) {
    struct Case {
        const char* what;
        Answers answers;
        int orbChecks;
        std::string box;
        std::string lastCall;
    };
    Answers orbDown;
    orbDown.orbError = "TRANSIENT_ConnectFailed";
    Answers orbBroken;
    orbBroken.orbError = "INITIALIZE";
    Answers slow;
    slow.readyAt = 1000;
    Answers noHub;
    noHub.hub = "false";
    Answers badPassword;
    badPassword.login = "false";
    badPassword.clientError = "InvalidPassword";
    Answers noUser;
    noUser.login = "false";
    noUser.clientError = "NoSuchUser";
    const Case cases[] = {
        {"orb down", orbDown, 91, orbErrorText("TRANSIENT_ConnectFailed", "support@velq.example"), ""},
        {"orb broken", orbBroken, 91, "Error initializing ORB:\nINITIALIZE", ""},
        {"orb slow", slow, 3, "Timed out waiting for the ORB to initialize.", ""},
        {"no hub", noHub, 91, hubErrorText("support@velq.example"), "logintoserverhub"},
        {"bad password", badPassword, 91, "That password is not valid.  Please try again.", "loginuser"},
        {"no user", noUser, 91,
         "There is no record of an account by the name of 'a'.\nTo get an account, please write to "
         "accounts@velq.example.\n",
         "loginuser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(home + "/calls.txt");
        h->ClearTranscript();
        standIns(c.answers);
        options.orbChecks = c.orbChecks;
        // A quick run that ends on the error says so in its exit status
        // and on standard error, not only in a box no one may see.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"-q"}), 1);
        std::string box = c.box;
        while (!box.empty() && box.back() == '\n') box.pop_back();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ewlauncher: " + box + "\n"), std::string::npos);
        Lines b = boxes();
        ASSERT_EQ(b.size(), 1u) << ::testing::PrintToString(b);
        EXPECT_EQ(b[0], "Error: " + c.box);
        EXPECT_EQ(h->Boxes()[0].icon, nBoxIcon::Warning);
        // A failed start-up ends there: no login, no world.
        Lines l = calls();
        EXPECT_EQ(l.empty() ? "" : l.back(), c.lastCall) << ::testing::PrintToString(l);
    }
}

TEST_F(EwLauncherTest, AFailedLoginReturnsToTheDialog) {
    Answers a;
    a.login = "false";
    a.clientError = "UserAlreadyLoggedIn";
    standIns(a);
    settings([](GlobalSettings&) {});
    h->User()
        .When("login", [](nDialogUser& u) { u.Click(kLogin); })
        .When("login", [](nDialogUser& u) {
            // Back, with the controls usable again.
            EXPECT_TRUE(u.Dialog().IsEnabled(kLogin));
            EXPECT_TRUE(u.Dialog().IsEnabled(kUserName));
            u.Click(kQuit);
        });
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "Error: " + loginErrorText("UserAlreadyLoggedIn", "a", ""));
    EXPECT_EQ(calls().back(), "loginuser");
}

// Ctrl-C, a closed terminal or a logout end the world as Esc does (its
// main loop ends) and then the launcher as Quit does: the settings are
// written and the status says which signal it was.  At the login dialog the
// launcher ends at once, nobody logged in.
TEST_F(EwLauncherTest, AnEndSignalEndsTheWorldThenTheLauncher) {
    nEndSignalClear();
    standIns({});
    writeFile("world/go.tcl", "note go\nproc /observer.start {} {note start; exec kill -TERM [pid]}\n");
    EXPECT_EQ(run({"-q", "-d"}), 128 + SIGTERM);
    EXPECT_EQ(calls().back(), "start");
    EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(boxes());
    EXPECT_TRUE(fs::exists(home + "/ew.cfg"));
    EXPECT_NE(ntest::readFile(home + "/ew_runlog.txt").find("ewLauncher signing off"), std::string::npos);
    program.reset();

    nEndSignalClear();
    std::error_code ec;
    fs::remove(home + "/calls.txt", ec);
    settings([](GlobalSettings&) {});
    h->User().When("login", [](nDialogUser&) { kill(getpid(), SIGINT); });
    ntest::LogCapture log;
    EXPECT_EQ(run({}), 128 + SIGINT);
    EXPECT_NE(log.text().find("ewlauncher: SIGINT: the program ends\n"), std::string::npos) << log.text();
    EXPECT_EQ(calls(), (Lines{"connecttonameservice", "logintoserverhub", "gettype"}));
    nEndSignalClear();
}

TEST_F(EwLauncherTest, TheSecondCopyHasItsOwnLogDefaultsAndP2PAddress) {
    standIns({});
    settings([](GlobalSettings& g) { g.setP2P("10.0.0.7"); });
    // Another copy holds the lock.
    nInstanceLock first("I_was_here_first", home);
    ASSERT_TRUE(first.TryLock());
    EXPECT_EQ(run({"-q", "-d"}), 0);
    EXPECT_EQ(calls(), (Lines{"ulenabled|false", "setusername|b", "setpassword|b", "loginp2p|localhost", "gettype",
                              "go", "ulenabled|false", "joybg|true", "period|0.01", "start"}));
    EXPECT_TRUE(fs::exists(home + "/ew_runlog2.txt"));
    EXPECT_FALSE(fs::exists(home + "/ew_runlog.txt"));

    // Alone, the copy is the first one and logs in to the P2P address.
    first.Unlock();
    fs::remove(home + "/calls.txt");
    EXPECT_EQ(run({"-q"}), 0);
    EXPECT_EQ(calls(), (Lines{"ulenabled|false", "setusername|a", "setpassword|a", "loginp2p|10.0.0.7", "gettype",
                              "go", "start"}));
}

TEST_F(EwLauncherTest, TheSettingsFileOfTheCommandLine) {
    standIns({});
    {
        GlobalSettings g(home + "/my-demo.cfg");
        resetGlobalSettings(g);
        g.setDefaultUser(1, "teach");
        g.setDefaultPassword(1, "pw");
        g.setUseFullscreen(false);
        g.saveNow();
    }
    EXPECT_EQ(run({"-c", "my-demo.cfg", "-q"}), 0);
    Lines c = calls();
    EXPECT_NE(std::find(c.begin(), c.end(), "setusername|teach"), c.end());
    // Not demo mode: "-d" inside the file's name is no option.
    EXPECT_EQ(std::find(c.begin(), c.end(), "period|0.01"), c.end());
    EXPECT_FALSE(fs::exists(home + "/ew.cfg"));
}

TEST_F(EwLauncherTest, AWorldWithoutGoTclIsAnError) {
    standIns({});
    fs::remove(home + "/world/go.tcl");
    EXPECT_EQ(run({"-q"}), 1);  // the quick run ended on the error
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "Error: Error loading world: Can't find \"go.tcl\"");
}

// The student's trial log opens inside the world; one that could not be
// kept (here: a file stands where the data folder would be made) is named
// in a box once the world has ended, and the program ends with status 1.
// A log that was never made is not called "not saved completely".
TEST_F(EwLauncherTest, ATrialLogThatCouldNotBeKeptIsToldAfterTheWorld) {
    standIns({});
    writeFile("apps/echowalk/scripts/startup.tcl",
              ntest::readFile(home + "/apps/echowalk/scripts/startup.tcl") + "new ewdataserver /sys/servers/data\n");
    writeFile("world/go.tcl",
              "note go\nproc /observer.start {} {note start; /sys/servers/data.startlog; /sys/servers/data.endlog}\n");
    writeFile("data", "a file where the data folder should be");
    EXPECT_EQ(run({"-q"}), 1);
    EXPECT_EQ(boxes(), Lines{"Data Not Saved: The trial log of this session was not saved.\n"
                             "The log could not be created in " + home + "/data/ (Not a directory)."});
    // A log that was kept: no box.
    fs::remove(home + "/data");
    h->ClearTranscript();
    EXPECT_EQ(run({"-q"}), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

// The teacher's launcher says what the student told it of the student's
// log, in its box and its exit status.
TEST_F(EwLauncherTest, TheTeacherIsToldWhatOfTheStudentsLogWasNotSaved) {
    standIns({});
    writeFile("world/avatar_audio.tcl", "");
    writeFile("world/go.tcl",
              "note go\n"
              "new ewavteacher /sys/ew/avteacher\n"
              "proc /observer.start {} {note start; /sys/ew/avteacher.datanotsaved {The trial log of this session "
              "was not saved. The log could not be created in /home/b/data/ (No space left on device).}}\n");
    EXPECT_EQ(run({"-q"}), 1);
    EXPECT_EQ(boxes(), Lines{"Data Not Saved: On the student's machine:\nThe trial log of this session was not "
                             "saved. The log could not be created in /home/b/data/ (No space left on device)."});
}

// A hub lost during the session is said when it ends, and in the exit
// status.
TEST_F(EwLauncherTest, AHubLostDuringTheSessionIsToldAtItsEnd) {
    Answers a;
    a.clientError = "ConnectionLost";
    standIns(a);
    EXPECT_EQ(run({"-q"}), 1);
    EXPECT_EQ(boxes(), Lines{"Connection Lost: The connection to the Echowalk hub was lost during the session: the "
                             "partner was gone from then on."});
}

TEST_F(EwLauncherTest, TheLogoLinkTakesTheHandCursor) {
    standIns({});
    settings([](GlobalSettings&) {});
    h->User().When("login", [&](nDialogUser& u) {
        program->onLogoMouse(150, 320, false);
        EXPECT_TRUE(u.Dialog().HasCapture());
        EXPECT_EQ(nGetCursor(), nCursor::Hand);
        program->onLogoMouse(150, 200, false);
        EXPECT_FALSE(u.Dialog().HasCapture());
        EXPECT_NE(nGetCursor(), nCursor::Hand);
        u.Click(kQuit);
    });
    EXPECT_EQ(run({}), 0);
}

}  // namespace
