// The program itself, started as a process: the quick road without a
// person, scripted through the environment, and a home folder that is not
// there.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "rollwaytest.h"

extern char** environ;

namespace {

// Runs the program with extra environment variables; its exit status.
int runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> argv = {const_cast<char*>(ROLLWAY_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& kv : envText) envp.push_back(kv.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, ROLLWAY_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
