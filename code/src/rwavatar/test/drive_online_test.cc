// drive.tcl online: the password reaches the simulation server without
// standing on the command line (where every user of the machine can read
// it): from the environment or from standard input, as well as the
// command-line form.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

namespace fs = std::filesystem;

// tmp/run.tcl: drive.tcl with the session's users and data in tmp, after
// the lines of before.
void writeDriveScript(const ntest::TempDir& tmp, const std::string& before = "") {
    ntest::writeFile(tmp.file("run.tcl"), "/sys/servers/file2.setassign users " + tmp.slash() + "users/\n" +
                                              "/sys/servers/file2.setassign data " + tmp.slash() + "data/\n" +
                                              before +
                                              "source [/sys/servers/file2.manglepath "
                                              "home:apps/rollway/scripts/drive.tcl]\n");
    fs::create_directories(tmp.file("data"));
}

TEST(DriveOnline, ThePasswordComesFromTheEnvironmentStandardInputOrTheCommandLine) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    ntest::TempDir tmp("driveonline");
    // On the way out the script says whether the password variable was
    // still there for what the session starts.
    writeDriveScript(tmp, "rename exit _exit\n"
                          "proc exit {code} {puts \"PASSWORD VARIABLE [info exists ::env(ROLLWAY_PASSWORD)]\"; "
                          "_exit $code}\n");
    ntest::writeFile(tmp.file("typed.txt"), "pw-bob-1234\n");
    struct Case {
        const char* user;
        const char* password;  // the account's
        std::string how;       // shell words after the script's options
        const char* env;       // ROLLWAY_PASSWORD, or null
    };
    const Case cases[] = {
        {"anna", "pw-anna-1234", "", "pw-anna-1234"},
        {"bob", "pw-bob-1234", "-password - < '" + tmp.file("typed.txt") + "'", nullptr},
        {"cara", "pw-cara-1234", "-password pw-cara-1234", nullptr},
        // The command line wins over the environment.
        {"dora", "pw-dora-1234", "-password pw-dora-1234", "wrong-1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        fs::create_directories(tmp.file(std::string("users/") + c.user));
        // The account exists with the password: a wrong one is refused.
        {
            SimTestClient maker;
            ASSERT_TRUE(maker.connect(server.port()));
            ASSERT_EQ(maker.request({"CREATE", c.user, c.password})[1], "0");
        }
        ntest::ScopedEnv env("ROLLWAY_PASSWORD", c.env);
        std::string out;
        const int rc = ntest::runShell(tmp.file("run.tcl"),
                                       std::string("-user ") + c.user + " -server " + server.address() +
                                           " -seconds 0.3 " + c.how,
                                       tmp.file(std::string("log-") + c.user), &out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find(std::string("net: logged in as ") + c.user), std::string::npos) << out;
        EXPECT_NE(out.find("PASSWORD VARIABLE 0"), std::string::npos) << out;
        EXPECT_TRUE(server.waitForLog(std::string(c.user) + " logged in from", ntest::ceiling(10))) << server.log();
    }
    // Without any of them the session is refused before it starts.
    ntest::ScopedEnv none("ROLLWAY_PASSWORD", nullptr);
    std::string out;
    EXPECT_EQ(ntest::runShell(tmp.file("run.tcl"), "-user anna -server " + server.address() + " < /dev/null",
                              tmp.file("log-none"), &out),
              2)
        << out;
    EXPECT_NE(out.find("-server needs -user and a password"), std::string::npos) << out;
    EXPECT_EQ(server.stop(), 0);
}

// A login the server refuses is told in the words of the answer's code,
// never the bare number.
TEST(DriveOnline, ARefusedLoginIsToldInWords) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    ntest::TempDir tmp("driverefused");
    writeDriveScript(tmp);
    SimTestClient maker;
    ASSERT_TRUE(maker.connect(server.port()));
    ASSERT_EQ(maker.request({"CREATE", "erin", "pw-erin-1234"})[1], "0");
    ASSERT_EQ(maker.request({"CREATE", "finn", "pw-finn-1234"})[1], "0");
    // finn is logged in already, from here.
    ASSERT_EQ(maker.request({"LOGIN", "finn", "pw-finn-1234"})[1], "0");
    struct Case {
        const char* user;
        const char* password;
        const char* says;
    } cases[] = {
        {"erin", "wrong-1234", "drive.tcl: erin could not log in: name in use (the password does not match)\n"},
        {"finn", "pw-finn-1234", "drive.tcl: finn could not log in: already logged in\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        fs::create_directories(tmp.file(std::string("users/") + c.user));
        ntest::ScopedEnv env("ROLLWAY_PASSWORD", c.password);
        std::string out;
        EXPECT_EQ(ntest::runShell(tmp.file("run.tcl"), std::string("-user ") + c.user + " -server " + server.address(),
                                  tmp.file(std::string("log-") + c.user), &out),
                  1)
            << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
