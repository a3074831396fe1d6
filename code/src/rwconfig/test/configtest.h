#ifndef RW_CONFIGTEST_H
#define RW_CONFIGTEST_H
// A fixture for the configuration program: a data directory in a temporary
// folder, the program started two levels below it, the headless dialogs
// with a scripted user; and a helper that runs the program in its own
// process.

#include <unistd.h>

#include <string>

#include "dialog/test/headless_fixture.h"
#include "rollway/shared/test/rwtest.h"
#include "rwconfig/rwconfig.h"

class ConfigTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        char* cwd = getcwd(nullptr, 0);
        oldCwd = cwd;
        free(cwd);
        data = tmp.str() + "/home";
        start = data + "/apps/rollway";
        std::filesystem::create_directories(start);
        users = data + "/users/";
    }
    void TearDown() override {
        if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd;
        HeadlessTest::TearDown();
    }

    // Runs the program from the start folder with the steps queued so far;
    // the program must end by itself (Done).
    int runProgram(const std::vector<std::string>& args = {}) {
        if (chdir(start.c_str()) != 0) ADD_FAILURE() << "cannot change to " << start;
        ConfigProgram program(data);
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

    // The program runs without VELQ_DATA_DIR unless a test sets it; the
    // variable is as it was after the test.
    ntest::ScopedEnv noDataDir{"VELQ_DATA_DIR", nullptr};
    rwtest::TempDir tmp;
    std::string data, start, users;
    std::string oldCwd;
};

using ntest::runProcess;

#endif
