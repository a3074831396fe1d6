// End-to-end: the engine shell runs a script that makes objects of a class
// from a package loaded on demand, calls their commands and expands an
// assign; its exit status is the script's.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test/ntestsupport.h"

namespace {

using ntest::readFile;

int runShell(const std::string& args) {
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh " + args + " > /dev/null 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class HxshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::create_directory(tmp.file("data")));
        // The test packages: point the kernel at their folder.
        setenv("HX_PACKAGE_DIR", getenv("HX_TEST_PACKAGE_DIR"), 1);
    }
    ntest::TempDir tmp{"hxsh"};
    std::string home = tmp.str();
};

TEST_F(HxshTest, RunsAScriptWithPackagesAssignsAndExitCode) {
    std::string script = home + "/run.tcl";
    std::ofstream(script) << R"(
new ntestderived /usr/test/obj
/usr/test/obj.seti 20
set out [open [/sys/servers/file2.manglepath data:result.txt] w]
puts $out [/usr/test/obj.sum [/usr/test/obj.geti] 22]
puts $out [/usr/test/obj.getclass]
puts $out [lindex $argv 1]
close $out
exit 7
puts "never reached"
)";
    EXPECT_EQ(runShell("--home " + home + " " + script + " first 'second arg'"), 7);
    EXPECT_EQ(readFile(home + "/data/result.txt"), "42\nntestderived\nsecond arg\n");
}

TEST_F(HxshTest, FailingScriptGivesStatusOne) {
    std::string script = home + "/fail.tcl";
    std::ofstream(script) << "error {deliberate}\n";
    EXPECT_EQ(runShell("--home " + home + " " + script), 1);
    EXPECT_EQ(runShell("--home " + home + " " + home + "/missing.tcl"), 1);
}

TEST_F(HxshTest, ReadsLinesFromStandardInput) {
    std::string cmd = "printf 'new nenv /v\\n/v.seti 5\\nexit [expr {[/v.geti] + 1}]\\n' | " +
                      std::string(getenv("HX_STAGE_BIN")) + "/hxsh --home " + home + " > /dev/null";
    int rc = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 6);
}

TEST_F(HxshTest, MissingHomeIsRefused) {
    EXPECT_EQ(runShell("--home " + home + "/nope -"), 2);
}

}  // namespace
