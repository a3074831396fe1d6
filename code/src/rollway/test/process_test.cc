// The program itself, started as a process: the quick road without a
// person, scripted through the environment, and a home folder that is not
// there.

#include <chrono>
#include <map>
#include <thread>

#include "rollwaytest.h"
#include "simserverfixture.h"

namespace {

// Runs the program with extra environment variables; its exit code.
int runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv = {ROLLWAY_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return ntest::runProcess(argv, env);
}

using ProgramTest = RollwayTest;

TEST_F(ProgramTest, QuickRunsASessionWithoutAPerson) {
    addUser("anna", "secret12");
    setGlobal("user-name", "anna");
    setGlobal("drive-mode", "offline");
    const std::string transcript = home + "/transcript.txt";
    EXPECT_EQ(ntest::runProcess({"/bin/sh", "-c", "exec \"$0\" -quick >\"$1\" 2>&1", ROLLWAY_PROGRAM,
                                 home + "/output.txt"},
                                {{"HX_HOME", home},
                                 {"HX_DIALOG", "headless"},
                                 {"HX_DIALOG_TRANSCRIPT", transcript},
                                 {"ROLLWAY_AUTOPILOT", "0.3 2 0"}}),
              0);
    // The world's scripts ran through without an error.
    const std::string out = readFile("output.txt");
    EXPECT_EQ(out.find("' failed: "), std::string::npos) << out;
    const std::string t = readFile("transcript.txt");
    EXPECT_NE(t.find("status progress/1024: Saving settings..."), std::string::npos) << t;
    EXPECT_NE(t.find("status login/1024: Ready."), std::string::npos) << t;
    EXPECT_EQ(t.find("failure"), std::string::npos) << t;
    EXPECT_EQ(t.find("box"), std::string::npos) << t;
    EXPECT_TRUE(exists("data/rollway_profile_anna.cfg"));
}

TEST_F(ProgramTest, AScriptedUserLogsInAndQuits) {
    addUser("anna", "secret12");
    writeFile("script.txt",
              "when login type 1016 anna\n"
              "when login type 1017 secret12\n"
              "when login click 1003\n"
              "when setup click 1017\n"
              "when login click 1002\n");
    EXPECT_EQ(runProgram({}, {{"HX_HOME", home},
                              {"HX_DIALOG", "headless"},
                              {"HX_DIALOG_SCRIPT", home + "/script.txt"},
                              {"HX_DIALOG_TRANSCRIPT", home + "/transcript.txt"}}),
              0);
    EXPECT_EQ(getGlobal("user-name"), "anna");
    EXPECT_EQ(readFile("transcript.txt").find("failure"), std::string::npos) << readFile("transcript.txt");
}

TEST_F(ProgramTest, TwoProgramsDriveTheYardTogetherOnline) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    // One home per user (each program keeps its own global settings).
    const std::string homes[2] = {home, tmp.str() + "/second"};
    const char* users[2] = {"anna", "bob"};
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        home = homes[i];
        if (i) {
            ntest::fs::create_directories(home);
            makeHome({});
        }
        addUser(users[i], "pw-" + std::string(users[i]));
        setGlobal("user-name", users[i]);
        setGlobal("drive-mode", "online");
        setGlobal("server-name", "127.0.0.1");
        setGlobal("server-port", std::to_string(server.port()));
    }
    // anna drives until bob has come and gone; bob, started once anna is
    // in the yard, drives on for two seconds after he has seen her.  Each
    // ends on what it waits for, however slow the machine.
    const char* autopilots[2] = {"1 1 0 left", "2 1 0 met"};
    for (int i = 0; i < 2; ++i) {
        if (i) {
            ASSERT_TRUE(server.waitForLog("anna joined yard", 60)) << server.log();
        }
        // The program's own output goes to a file: whom its autopilot met.
        ASSERT_EQ(ntest::runProcess({"/bin/sh", "-c", "exec \"$0\" -quick >\"$1\" 2>&1", ROLLWAY_PROGRAM,
                                     homes[i] + "/output.txt"},
                                    {{"HX_HOME", homes[i]},
                                     {"HX_DIALOG", "headless"},
                                     {"HX_DIALOG_TRANSCRIPT", homes[i] + "/transcript.txt"},
                                     {"ROLLWAY_AUTOPILOT", autopilots[i]}},
                                    "", &pids[i]),
                  0);
    }
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << users[i];
        const std::string t = ntest::readFile(homes[i] + "/transcript.txt");
        EXPECT_EQ(t.find("box"), std::string::npos) << t;
        EXPECT_NE(t.find("status login/1024: Ready."), std::string::npos) << t;
    }
    home = homes[0];
    // Each saw the other's chair under the other's name, and each ended on
    // what it waited for.
    const std::string outA = ntest::readFile(homes[0] + "/output.txt"), outB = ntest::readFile(homes[1] + "/output.txt");
    EXPECT_NE(outA.find("Rollway: autopilot met bob\n"), std::string::npos) << outA;
    EXPECT_NE(outA.find("Rollway: autopilot ends: left\n"), std::string::npos) << outA;
    EXPECT_NE(outB.find("Rollway: autopilot met anna\n"), std::string::npos) << outB;
    EXPECT_NE(outB.find("Rollway: autopilot ends: met\n"), std::string::npos) << outB;
    // Both were in the yard at once, and both logged out.
    const std::string log = server.log();
    EXPECT_LT(log.find("bob joined yard"), log.find("anna left yard")) << log;
    EXPECT_LT(log.find("bob left yard"), log.find("anna left yard")) << log;
    EXPECT_NE(log.find("anna logged out"), std::string::npos) << log;
    EXPECT_NE(log.find("bob logged out"), std::string::npos) << log;
}

TEST_F(ProgramTest, WithoutAHomeFolderItEndsAtOnce) {
    EXPECT_EQ(runProgram({}, {{"HX_HOME", home + "/missing"}, {"HX_DIALOG", "headless"}}), 1);
}

}  // namespace
