// The launcher's hub client through its script commands, against a hub
// running on a thread of the test's process.

#include <gtest/gtest.h>

#include <thread>

#include "ewlauncher/ewlclient.h"
#include "hubinprocess.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"
#include "test/ntestsupport.h"

namespace {

// Checks which logins the hub accepts, the role each client gets and the error word a refusal
// leaves. The fixture opens a hub with three accounts for each test, so roles start afresh, and
// drives the clients purely by script: client() makes and fills in a client object, run() sends
// one line and returns its result text.
class LauncherClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        hub = openHubInProcess(dir.file("accounts"), {{"a", "a"}, {"b", "b"}, {"c", "c"}}, why);
        ASSERT_TRUE(hub) << why;
        // The port is read back from the open hub before its loop starts on the other thread.
        address = "127.0.0.1:" + std::to_string(hub->getPort());
        hubThread = std::thread([this] { hub->run(); });

        ewLauncherClientRegister(&kernel);
        script = static_cast<nScriptServer*>(kernel.New("ntclserver", "/sys/servers/script"));
        ASSERT_NE(script, nullptr);
        script->SetFailOnError(false);
    }
    void TearDown() override {
        kernel.Lookup("/sys/ew")->Release();
        kernel.CollectGarbage();
        // The clients are released while the hub still runs. stop() has to come before join(),
        // which waits for run() to return.
        hub->stop();
        hubThread.join();
    }
    std::string run(const std::string& line) {
        std::string r;
        script->Run(line, r);
        return r;
    }
    // A client at path with the hub's address, user and password.
    void client(const std::string& path, const std::string& user, const std::string& password) {
        run("new ewlauncherclient " + path);
        run(path + ".sethubaddress " + address);
        // Passed as separate words, so a name like "with blank" or an empty password stays one
        // argument.
        script->RunWords({path + ".setusername", user}, last);
        script->RunWords({path + ".setpassword", password}, last);
    }

    ntest::TempDir dir{"ewlclient"};
    std::unique_ptr<hubServer> hub;
    std::thread hubThread;
    std::string address;
    nKernelServer kernel;
    nScriptServer* script = nullptr;
    std::string last;
};

TEST_F(LauncherClientTest, LoginsAndRoles) {
    client("/sys/ew/client", "a", "a");
    EXPECT_EQ(run("/sys/ew/client.logintoserverhub"), "true");
    // Reaching the hub gives no role yet; the type stays empty until loginuser succeeds.
    EXPECT_EQ(run("/sys/ew/client.gettype"), "");
    EXPECT_EQ(run("/sys/ew/client.loginuser"), "true") << run("/sys/ew/client.geterror");
    EXPECT_EQ(run("/sys/ew/client.gettype"), "teacher");
    run("/sys/ew/client.setsynchedobjectupdateperiod 0.01");

    client("/sys/ew/second", "b", "b");
    // loginp2p needs no loginuser after it: this one call connects, logs b in and, as the second
    // to arrive, makes it the student.
    EXPECT_EQ(run("/sys/ew/second.loginp2p " + address), "true") << run("/sys/ew/second.geterror");
    EXPECT_EQ(run("/sys/ew/second.gettype"), "student");

    struct Case {
        std::string user, password, error;
    } cases[] = {
        {"a", "a", "UserAlreadyLoggedIn"},
        // A name in use is answered before the password is checked.
        {"b", "wrong", "UserAlreadyLoggedIn"},
        {"c", "wrong", "InvalidPassword"},
        {"nobody", "x", "NoSuchUser"},
        {"with blank", "x", "InvalidUserName"},
        {"c", "", "InvalidPassword"},
    };
    // The first two cases rely on a and b still being logged in from above. c is refused twice
    // with InvalidPassword, so a failed login does not leave the name in use.
    for (const Case& c : cases) {
        client("/sys/ew/third", c.user, c.password);
        EXPECT_EQ(run("/sys/ew/third.loginuser"), "false") << c.user;
        EXPECT_EQ(run("/sys/ew/third.geterror"), c.error) << c.user;
        EXPECT_EQ(run("/sys/ew/third.gettype"), "");
        // Frees the path, so the next case starts with a new client.
        run("delete /sys/ew/third");
        kernel.CollectGarbage();
    }
}

TEST_F(LauncherClientTest, NoHubThere) {
    client("/sys/ew/client", "a", "a");
    // Replaces the running hub's address that client() has just set.
    run("/sys/ew/client.sethubaddress 127.0.0.1:1");
    EXPECT_EQ(run("/sys/ew/client.logintoserverhub"), "false");
    EXPECT_EQ(run("/sys/ew/client.loginuser"), "false");
    EXPECT_EQ(run("/sys/ew/client.geterror"), "ConnectFailed");
    EXPECT_EQ(run("/sys/ew/client.loginp2p no:such:address"), "false");
    // The error is that of the latest call: BadAddress has taken the place of ConnectFailed.
    EXPECT_EQ(run("/sys/ew/client.geterror"), "BadAddress");
}

}  // namespace
