#ifndef ROLLWAY_TEST_H
#define ROLLWAY_TEST_H
// The main program in this process, on the headless dialog backend: a home
// folder of its own per test (the staged worlds, avatars and start-up
// scripts linked in, users and settings made by the test), a scripted user,
// and net:: procedures that record every call.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog/test/headless_fixture.h"
#include "rollway/launcher.h"
#include "test/ntestsupport.h"

class RollwayTest : public HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // What the home folder gets instead of the staged one.
    struct HomeOptions {
        bool ownWorlds = false;   // an empty "worlds" folder to fill
        bool ownAvatars = false;  // an empty "avatars" folder to fill
        bool guest = true;        // "users/guest" exists
    };
    // Makes the home folder (SetUp makes the default one).
    void makeHome(const HomeOptions& o);

    // A local user with a password file.
    void addUser(const std::string& name, const std::string& password);
    // Sets a key of home/globalSettings (the file is made when missing).
    void setGlobal(const std::string& key, const std::string& value);
    std::string getGlobal(const std::string& key);
    void writeFile(const std::string& relPath, const std::string& text);
    std::string readFile(const std::string& relPath);
    bool exists(const std::string& relPath);

    // Replaces scripts/net.tcl by procedures that record each call into
    // home/netcalls.txt.  net::login answers the codes of logins in order
    // ("wait": waits in vwait on net::ack_login, 9 cancels); net::sendfile
    // answers sendAnswers in order, then 0.
    void useRecordingNet(const std::vector<std::string>& loginAnswers,
                         const std::vector<std::string>& sendAnswers = {});
    // The recorded calls, each as its words.
    std::vector<std::vector<std::string>> netCalls(const std::string& procName = "");

    // The program, made by run().
    int run(const std::vector<std::string>& args = {});
    Rollway& app() { return *program; }
    // Runs a script line in the running program.
    std::string tcl(const std::string& line);

    // The boxes of the transcript as "title: text".
    std::vector<std::string> boxes();
    // The texts of one status line of one dialog, in order.
    std::vector<std::string> statusTexts(const std::string& dialog, int id);

    ntest::TempDir tmp{"rollway"};
    std::string home;
    std::string stageHome;
    std::string startDir;
    std::unique_ptr<Rollway> program;
    Rollway::Options options;
};

#endif
