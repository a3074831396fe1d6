// The program itself, started as a process: the quick road without a
// person, scripted through the environment, and a home folder that is not
// there.

#include <map>

#include "rollwaytest.h"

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
    EXPECT_EQ(runProgram({"-quick"}, {{"HX_HOME", home},
                                      {"HX_DIALOG", "headless"},
                                      {"HX_DIALOG_TRANSCRIPT", transcript},
                                      {"ROLLWAY_AUTOPILOT", "0.3 2 0"}}),
              0);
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

TEST_F(ProgramTest, WithoutAHomeFolderItEndsAtOnce) {
    EXPECT_EQ(runProgram({}, {{"HX_HOME", home + "/missing"}, {"HX_DIALOG", "headless"}}), 1);
}

}  // namespace
