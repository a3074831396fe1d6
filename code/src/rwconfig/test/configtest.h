#ifndef RW_CONFIGTEST_H
#define RW_CONFIGTEST_H
// A fixture for the configuration program: a data directory in a temporary
// folder, the program started two levels below it, the headless dialogs
// with a scripted user; and a helper that runs the program in its own
// process.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "dialog/test/headless_fixture.h"
#include "rollway/shared/test/rwtest.h"
#include "rwconfig/rwconfig.h"

extern char** environ;

class ConfigTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        char* cwd = getcwd(nullptr, 0);
        oldCwd = cwd;
        free(cwd);
        const char* env = getenv("VELQ_DATA_DIR");
        hadEnv = env != nullptr;
        if (env) oldEnv = env;
        unsetenv("VELQ_DATA_DIR");
        data = tmp.str() + "/home";
        start = data + "/apps/rollway";
        std::filesystem::create_directories(start);
        users = data + "/users/";
    }
    void TearDown() override {
        if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd;
        if (hadEnv)
            setenv("VELQ_DATA_DIR", oldEnv.c_str(), 1);
        else
            unsetenv("VELQ_DATA_DIR");
        HeadlessTest::TearDown();
    }

    // Runs the program from the start folder with the steps queued so far;
    // the program must end by itself (Done).
    int runProgram(const std::vector<std::string>& args = {}) {
        if (chdir(start.c_str()) != 0) ADD_FAILURE() << "cannot change to " << start;
        ConfigProgram program;
        int rc = program.run(args);
        EXPECT_EQ(h->User().StepsLeft(), 0u) << "steps left over";
        return rc;
    }

    nScriptedUser& user() { return h->User(); }
    // Box titles shown so far, in order.
    std::vector<std::string> boxTitles() const {
        std::vector<std::string> t;
        for (const auto& b : h->Boxes()) t.push_back(b.title);
        return t;
    }
    // Makes a user folder by hand.
    void makeUser(const std::string& name) { std::filesystem::create_directories(users + name); }
    bool exists(const std::string& path) const { return access(path.c_str(), F_OK) == 0; }

    rwtest::TempDir tmp;
    std::string data, start, users;
    std::string oldCwd, oldEnv;
    bool hadEnv = false;
};

// Runs a program in its own process in folder cwd, with extra environment
// (an empty value removes the variable); its exit code, -1 when it could
// not run or did not end normally.
inline int runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& cwd, pid_t* started = nullptr) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
    }
    for (const auto& [k, v] : env)
        if (!v.empty()) vars.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    if (started) {
        *started = pid;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
