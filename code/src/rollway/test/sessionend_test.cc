// How a session ends when no Esc ends it: Ctrl-C, a closed terminal or a
// logout (SIGINT, SIGHUP, SIGTERM), a program that was killed, a second
// copy of the program for a user who is driving, a server that goes away.
// The program as a process wherever a signal or a second copy is the case;
// in this process for the signals that come while only dialogs are open.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "os/nendsignal.h"
#include "rollwaytest.h"
#include "simserverfixture.h"

using namespace rollway;
namespace fs = std::filesystem;

namespace {

// Runs a program and gives its exit status (-1 when it did not end by
// itself) and standard output.
int runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               std::string* out = nullptr) {
    ntest::TempDir scratch{"cmdout"};
    const std::string file = scratch.str() + "/out";
    std::vector<std::string> sh = {"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>/dev/null", file};
    sh.insert(sh.end(), argv.begin(), argv.end());
    const int rc = ntest::runProcess(sh, env);
    if (out) *out = ntest::readFile(file);
    return rc;
}

// The program as a process, logged in as anna with the quick road, its logs
// encrypted for a key of a keyring of the suite's own.  Its autopilot
// (scripts/rollway.tcl of the test's home) does as usual, and besides puts
// the chair beside the fountain, a landmark of the yard, at the first beat
// of an offline session and prints "test: driving" once the world has run
// for two seconds.
class SessionEndTest : public RollwayTest {
protected:
    static void SetUpTestSuite() {
        gnupg = std::make_unique<ntest::TempDir>("rwgpg");
        fs::permissions(gnupg->path, fs::perms::owner_all, fs::perm_options::replace);
        const std::map<std::string, std::string> env = {{"GNUPGHOME", gnupg->str()}};
        ASSERT_EQ(runCommand({"gpg", "--batch", "--passphrase", "", "--quick-gen-key", "Velq Test <test@velq.invalid>",
                              "future-default", "default", "never"},
                             env),
                  0);
        std::string list;
        runCommand({"gpg", "--batch", "--with-colons", "--list-keys", "test@velq.invalid"}, env, &list);
        const size_t at = list.find("\nfpr:::::::::");
        ASSERT_NE(at, std::string::npos) << list;
        fingerprint = list.substr(at + 13, 40);
    }
    static void TearDownTestSuite() {
        if (gnupg) runCommand({"gpgconf", "--kill", "gpg-agent"}, {{"GNUPGHOME", gnupg->str()}});
        gnupg.reset();
    }
    void SetUp() override {
        RollwayTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(fingerprint.size(), 40u);
        useHome(home, "anna");
    }
    void TearDown() override {
        // What a failed test left running (never a process already reaped).
        for (pid_t pid : running) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        RollwayTest::TearDown();
    }

    // A home folder for a user who drives offline, with the test's autopilot.
    void useHome(const std::string& folder, const std::string& user) {
        home = folder;
        addUser(user, "pw-" + user);
        setGlobal("user-name", user);
        setGlobal("drive-mode", "offline");
        setGlobal("gpg-recipient", fingerprint);
        std::ofstream(home + "/scripts/rollway.tcl", std::ios::app)
            << "\nrename rollway::autopilot_beat rollway::test_autopilot_beat\n"
               "proc rollway::autopilot_beat {t} {\n"
               "    incr ::test_beats\n"
               "    if {$::test_beats == 1 && $rollway::autopilot(until) eq {}} {/usr/share/avatar.txyz 0 0 -12}\n"
               "    if {$t >= 2 && ![info exists ::test_said]} {\n"
               "        set ::test_said 1\n"
               "        puts \"test: driving\"\n"
               "        flush stdout\n"
               "    }\n"
               "    rollway::test_autopilot_beat $t\n"
               "}\n";
    }

    // Starts "rollway -quick" in folder's home with the autopilot's words;
    // its output goes to <home>/out-<tag>.txt, its transcript to
    // <home>/t-<tag>.txt.
    pid_t start(const std::string& folder, const std::string& autopilot, const std::string& tag) {
        ntest::DefaultEndSignals defaults;
        pid_t pid = -1;
        EXPECT_EQ(ntest::runProcess({"/bin/sh", "-c", "exec \"$0\" -quick >\"$1\" 2>&1", ROLLWAY_PROGRAM,
                                     folder + "/out-" + tag + ".txt"},
                                    {{"HX_HOME", folder},
                                     {"HX_DIALOG", "headless"},
                                     {"HX_DIALOG_TRANSCRIPT", folder + "/t-" + tag + ".txt"},
                                     {"GNUPGHOME", gnupg->str()},
                                     {"ROLLWAY_AUTOPILOT", autopilot}},
                                    "", &pid),
                  0);
        if (pid > 0) running.insert(pid);
        return pid;
    }
    static std::string output(const std::string& folder, const std::string& tag) {
        return ntest::readFile(folder + "/out-" + tag + ".txt");
    }
    static std::string transcript(const std::string& folder, const std::string& tag) {
        return ntest::readFile(folder + "/t-" + tag + ".txt");
    }
    static bool waitForOutput(const std::string& folder, const std::string& tag, const std::string& text) {
        return ntest::waitUntil([&] { return output(folder, tag).find(text) != std::string::npos; },
                                ntest::ceiling(120));
    }
    // The process's wait status once it has ended (-1 when it did not end
    // within a generous ceiling).
    int waitStatus(pid_t pid) {
        const int status = ntest::waitForExit(pid, ntest::ceilingMs(180));
        if (status != -1) running.erase(pid);
        return status;
    }

    // The files of the data folder whose names match.
    std::vector<std::string> dataFiles(const std::string& pattern) {
        std::vector<std::string> out;
        const std::regex re(pattern);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home + "/data", ec)) {
            const std::string n = e.path().filename().string();
            if (std::regex_match(n, re)) out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string decrypt(const std::string& name) {
        std::string plain;
        EXPECT_EQ(runCommand({"gpg", "--batch", "--quiet", "--decrypt", home + "/data/" + name},
                             {{"GNUPGHOME", gnupg->str()}}, &plain),
                  0)
            << name;
        return plain;
    }
    int profileTotalTime() {
        const std::string profile = readFile("data/rollway_profile_anna.cfg");
        if (profile.rfind("Time_Total=\t", 0) != 0) return -1;
        return std::stoi(profile.substr(12));
    }

    static std::unique_ptr<ntest::TempDir> gnupg;
    static std::string fingerprint;
    std::set<pid_t> running;
};
std::unique_ptr<ntest::TempDir> SessionEndTest::gnupg;
std::string SessionEndTest::fingerprint;

// Ctrl-C, a closed terminal and a logout end a session as Esc does: the log
// is closed and encrypted, the profile and the landmarks are saved, and the
// program ends, its status saying which signal ended it.
TEST_F(SessionEndTest, TheEndSignalsEndASessionAsEscDoes) {
    struct Case {
        int sig;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(home + "/data", ec);
        fs::remove(home + "/users/anna/landmarks", ec);
        const pid_t pid = start(home, "600 0 0", c.name);
        ASSERT_TRUE(waitForOutput(home, c.name, "test: driving")) << output(home, c.name);
        ASSERT_EQ(kill(pid, c.sig), 0);
        const int status = waitStatus(pid);
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "status " << status << "\n" << output(home, c.name);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
        EXPECT_NE(output(home, c.name).find(std::string("-- rwAvatar: ") + c.name + ": the session ends\n"),
                  std::string::npos)
            << output(home, c.name);

        const std::string t = transcript(home, c.name);
        EXPECT_NE(t.find("status progress/1024: Saving settings...\nstatus progress/1024: Encrypting data..."),
                  std::string::npos)
            << t;
        EXPECT_EQ(t.find("box"), std::string::npos) << t;
        EXPECT_GE(profileTotalTime(), 2);
        EXPECT_NE(readFile("users/anna/landmarks").find("yard.fountain=1"), std::string::npos);
        EXPECT_TRUE(dataFiles("rollway_anna_.*\\.xml").empty());
        const std::vector<std::string> logs = dataFiles("rollway_anna_.*\\.xml\\.gpg");
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = decrypt(logs[0]);
        EXPECT_NE(log.find("  <elapsed_time>00:00:"), std::string::npos) << log;
        EXPECT_EQ(log.find("interrupted"), std::string::npos) << log;
        ASSERT_GE(log.size(), 8u);
        EXPECT_EQ(log.substr(log.size() - 8), "</data>\n");
    }
}

// A session whose program was killed (kill -9, a crash) leaves its log
// unfinished.  The next start closes it as interrupted and says so once;
// the next session's encryption takes it with the others.  The killed
// program held the user's driving lock no more: the next start drives.
TEST_F(SessionEndTest, AKilledSessionsLogIsClosedAtTheNextStartAndToldOnce) {
    const pid_t pid = start(home, "600 0 0", "killed");
    ASSERT_TRUE(waitForOutput(home, "killed", "test: driving")) << output(home, "killed");
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const int status = waitStatus(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::vector<std::string> left = dataFiles("rollway_anna_.*\\.xml");
    ASSERT_EQ(left.size(), 1u);
    const std::string unfinished = readFile("data/" + left[0]);
    ASSERT_EQ(unfinished.find("</data>"), std::string::npos) << unfinished;

    for (const char* tag : {"next", "third"}) {
        const int rc = waitStatus(start(home, "0.3", tag));
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc << "\n" << output(home, tag);
    }
    const std::string next = transcript(home, "next");
    EXPECT_NE(next.find("box \"Session Log Interrupted\" [warning] ok: A session log was left unfinished (its program "
                        "crashed or was killed, the power failed, or its disk was full).  It is closed now, marked as "
                        "interrupted, and is encrypted and sent like any finished log:\n" +
                        home + "/data/" + left[0] + " -> ok\n"),
              std::string::npos)
        << next;
    EXPECT_EQ(next.find("box", next.find("Session Log Interrupted") + 30), std::string::npos) << next;
    EXPECT_EQ(transcript(home, "third").find("box"), std::string::npos) << transcript(home, "third");

    EXPECT_TRUE(dataFiles("rollway_anna_.*\\.xml").empty());
    EXPECT_EQ(dataFiles("rollway_anna_.*\\.xml\\.gpg").size(), 3u);
    const std::string closed = decrypt(left[0] + ".gpg");
    EXPECT_EQ(closed.rfind(unfinished + "  <interrupted>closed at the next start, ", 0), 0u) << closed;
    EXPECT_EQ(closed.substr(closed.size() - 23), "</interrupted>\n</data>\n") << closed;
}

// Two copies of the program for one user: the second is refused with a box
// while the first drives, and no session is lost from the profile; once
// the first has ended, the same user drives again and the profile adds up.
TEST_F(SessionEndTest, AUserWhoIsDrivingIsRefusedASecondSession) {
    const pid_t first = start(home, "8", "first");
    ASSERT_TRUE(waitForOutput(home, "first", "test: driving")) << output(home, "first");
    const int second = waitStatus(start(home, "4", "second"));
    ASSERT_TRUE(WIFEXITED(second)) << second;
    const std::string refused = transcript(home, "second");
    EXPECT_NE(refused.find("status login/1024: User \"anna\" is driving in another Rollway.\n"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find("box \"Login Error\" [error] ok: User \"anna\" is driving in another Rollway, on this "
                           "computer or on another one that shares the users' folders.\nA user drives one session "
                           "at a time: end that session first, or log in as another user. -> ok"),
              std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("Saving settings"), std::string::npos) << refused;

    const int rc = waitStatus(first);
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc << "\n" << output(home, "first");
    const int afterFirst = profileTotalTime();
    EXPECT_GE(afterFirst, 8);
    EXPECT_EQ(dataFiles("rollway_anna_.*\\.xml\\.gpg").size(), 1u);

    const int again = waitStatus(start(home, "4", "again"));
    ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << again << "\n" << output(home, "again");
    EXPECT_EQ(transcript(home, "again").find("box"), std::string::npos) << transcript(home, "again");
    EXPECT_GE(profileTotalTime(), afterFirst + 4);
    EXPECT_EQ(dataFiles("rollway_anna_.*\\.xml\\.gpg").size(), 2u);
}

// Two users online when the server goes: each view says at once that the
// connection is lost and the others are gone (anna's autopilot, which
// waits until every chair it met has gone, ends on it), each session is
// saved, and its end says the connection was lost and the files were not
// sent; the programs end with status 1.
TEST_F(SessionEndTest, ALostServerIsToldAtOnceAndAtTheSessionsEnd) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string homes[2] = {home, tmp.str() + "/bob"};
    fs::create_directories(homes[1]);
    home = homes[1];
    makeHome({});
    useHome(homes[1], "bob");
    for (const std::string& h : homes) {
        home = h;
        // No encryption: no file for the upload, which has no server here.
        setGlobal("gpg-recipient", "");
        setGlobal("drive-mode", "online");
        setGlobal("server-name", "127.0.0.1");
        setGlobal("server-port", std::to_string(server.port()));
    }
    const pid_t anna = start(homes[0], "1 1 0 left", "anna");
    ASSERT_TRUE(server.waitForLog("anna joined yard", ntest::ceiling(60))) << server.log();
    const pid_t bob = start(homes[1], "600", "bob");
    ASSERT_TRUE(waitForOutput(homes[0], "anna", "Rollway: autopilot met bob\n")) << output(homes[0], "anna");
    server.stop();

    const char* lost =
        "net: The connection to the server is lost: the other users are gone.  You drive on alone; this session is "
        "saved on this computer.\n";
    const int annaStatus = waitStatus(anna);
    ASSERT_TRUE(waitForOutput(homes[1], "bob", lost)) << output(homes[1], "bob");
    ASSERT_EQ(kill(bob, SIGTERM), 0);
    const int bobStatus = waitStatus(bob);
    const std::string out = output(homes[0], "anna");
    EXPECT_NE(out.find(lost), std::string::npos) << out;
    EXPECT_NE(out.find("Rollway: autopilot ends: left\n"), std::string::npos) << out;

    const char* users[2] = {"anna", "bob"};
    const int statuses[2] = {annaStatus, bobStatus};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(users[i]);
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 1) << statuses[i];
        const std::string t = transcript(homes[i], users[i]);
        EXPECT_NE(t.find("box \"Network Error\""), std::string::npos) << t;
        EXPECT_NE(t.find("box \"Data Not Saved\" [error] ok: Not all of this session's data could be saved.\n\n"
                         "The connection to the server was lost during the session: from then on the other users "
                         "were gone and nothing reached the server.\nThe session is saved on this computer.  The "
                         "user's files were not sent to the server: they stay in " +
                         homes[i] + "/users/" + users[i] + " and are sent after the next online session. -> ok"),
                  std::string::npos)
            << t;
        home = homes[i];
        EXPECT_TRUE(exists(std::string("data/rollway_profile_") + users[i] + ".cfg"));
        const std::vector<std::string> logs = dataFiles(std::string("rollway_") + users[i] + "_.*\\.xml");
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = readFile("data/" + logs[0]);
        EXPECT_EQ(log.substr(log.size() - 8), "</data>\n") << log;
    }
}

// A program stopped and resumed (or silent for any reason) past the
// server's --silence: the server ends its session, and once it runs again
// the view says so at once and the session's end says it too.  The
// server's clock is the test's: the silence passes when the test says.
TEST_F(SessionEndTest, ASessionTheServerEndedForSilenceIsToldWhenTheProgramRunsAgain) {
    SimServerProcess server({"--test-clock", "61"});
    ASSERT_TRUE(server.start());
    setGlobal("gpg-recipient", "");
    setGlobal("drive-mode", "online");
    setGlobal("server-name", "127.0.0.1");
    setGlobal("server-port", std::to_string(server.port()));
    const pid_t anna = start(home, "600", "anna");
    ASSERT_TRUE(waitForOutput(home, "anna", "test: driving")) << output(home, "anna");
    ASSERT_TRUE(server.waitForLog("anna joined yard", ntest::ceiling(60))) << server.log();
    ASSERT_EQ(kill(anna, SIGSTOP), 0);
    ASSERT_TRUE(ntest::waitUntil([&] { return ntest::processState(anna) == 'T'; }, ntest::ceiling(20)));
    // What anna sent before she stopped may still wait in the server's
    // sockets and be read after the first move, as heard then: the next
    // move finds her silent.
    for (int move = 0; move < 3 && server.log().find("fell silent") == std::string::npos; ++move)
        ASSERT_TRUE(server.advanceClock()) << server.log();
    EXPECT_NE(server.log().find("fell silent"), std::string::npos) << server.log();
    ASSERT_EQ(kill(anna, SIGCONT), 0);
    ASSERT_TRUE(waitForOutput(home, "anna", "net: The connection to the server is lost: the other users are gone."))
        << output(home, "anna");
    ASSERT_EQ(kill(anna, SIGTERM), 0);
    const int status = waitStatus(anna);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string t = transcript(home, "anna");
    EXPECT_NE(t.find("The connection to the server was lost during the session: from then on the other users were "
                     "gone and nothing reached the server."),
              std::string::npos)
        << t;
    const std::vector<std::string> logs = dataFiles("rollway_anna_.*\\.xml");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = readFile("data/" + logs[0]);
    EXPECT_EQ(log.substr(log.size() - 8), "</data>\n") << log;
}

// ---------------------------------------------------------------------------
// Signals while only dialogs are open (this process)
// ---------------------------------------------------------------------------

class DialogSignalTest : public RollwayTest {
protected:
    void SetUp() override {
        RollwayTest::SetUp();
        if (HasFatalFailure()) return;
        addUser("anna", "secret12");
        nEndSignalClear();
    }
    void TearDown() override {
        nEndSignalClear();
        RollwayTest::TearDown();
    }
    // anna logs in with the button.
    void login(int button) {
        h->User().When("login", [button](nDialogUser& u) {
            u.Type(kUserName, "anna");
            u.Type(kPassword, "secret12");
            u.Click(button);
        });
    }
};

// At the set-up dialog a signal ends the program as Logout and Quit do: the
// user's settings are written, nothing is driven.
TEST_F(DialogSignalTest, AtTheSetUpTheProgramEndsAsOnLogoutAndQuit) {
    login(kDriveOffline);
    h->User().When("setup", [](nDialogUser&) { kill(getpid(), SIGHUP); });
    ntest::LogCapture log;
    EXPECT_EQ(run(), 128 + SIGHUP);
    EXPECT_NE(log.text().find("rollway: SIGHUP: the program ends\n"), std::string::npos) << log.text();
    EXPECT_EQ(statusTexts("login", kLoginStatus).back(), "Ready.");
    EXPECT_TRUE(statusTexts("progress", kProgressStatus).empty());
    EXPECT_TRUE(exists("users/anna/userSettings"));
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

// A login that waits for the server gives up at a signal, and the program
// ends.
TEST_F(DialogSignalTest, ALoginThatWaitsGivesUp) {
    useRecordingNet({"wait"});
    login(kDriveOnline);
    h->User().When("login", [](const nDialog& d) { return d.IsVisible(kCancelLogin); },
                   [](nDialogUser&) { kill(getpid(), SIGINT); });
    EXPECT_EQ(run(), 128 + SIGINT);
    EXPECT_EQ(statusTexts("login", kLoginStatus).back(), "Login cancelled.");
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

}  // namespace
