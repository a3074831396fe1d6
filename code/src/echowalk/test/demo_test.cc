// Echowalk's room run by the engine shell, headless, in the local role:
// the autopilot's student turns to an evaluation trial's target and walks
// to it, the teacher sees the summary, and the trial log is left in the
// data folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "ftptestserver.h"
#include "test/ntestsupport.h"

namespace {

namespace fs = std::filesystem;

TEST(EchowalkDemo, AnEvaluationTrialWalksToItsTargetAndIsLogged) {
    ntest::TempDir data("ewdemo");
    std::string out = data.file("run.log");
    std::string text;
    ASSERT_EQ(
        ntest::runShell("apps/echowalk/local.tcl", "-autopilot 1 -seed 3 -user anna -data '" + data.slash() + "'", out, &text),
        0)
        << text;

    std::smatch m;
    std::regex end("echowalk: (\\d+) frames, (\\d+) trials, student at (\\S+) (\\S+), (\\d+) steps, (\\d+) rewards");
    ASSERT_TRUE(std::regex_search(text, m, end)) << text;
    EXPECT_EQ(m[2], "1");
    EXPECT_EQ(m[6], "1") << "the reward for reaching the target";
    // From 40 ft out to the 4.9 ft where the trial ends is about 35 ft, at
    // 1.8 ft a step some 19 steps on a straight way.
    EXPECT_GE(std::stoi(m[5]), 18) << "about 35 feet in steps of 1.8";
    for (const char* bad : {"WARN", "failed", "Error", "Null pointer"})
        EXPECT_EQ(text.find(bad), std::string::npos) << bad << " in: " << text;
    EXPECT_NE(text.find("/sys/ew/avteacher.foundtarget  \"Time:  "), std::string::npos) << text;

    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(data.path))
        if (e.path().extension() == ".xml") logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].filename().string().rfind("echoWalk_anna_", 0), 0u) << logs[0];
    std::string log = ntest::readFile(logs[0].string());
    std::regex shape(
        "<data version=\"1\" app=\"echoWalk 0.7 beta\">\n"
        "  <student>anna</student>\n"
        "  <teacher></teacher>\n"
        "  <date>\n[^]*</date>\n"
        "  <trial index='1'>\n"
        "    <time>\\d\\d\\.\\d\\d</time>\n"
        "    <localization_accuracy_percent>(\\d+\\.\\d\\d)</localization_accuracy_percent>\n"
        "    <wayfinding_accuracy_percent>(\\d+\\.\\d\\d)</wayfinding_accuracy_percent>\n"
        "[^]*    <target>\n[^]*      <radius>40.00</radius>\n    </target>\n"
        "    <stepset>\n[^]*    </stepset>\n"
        "  </trial>\n"
        "  <elapsed_time>00:00:\\d\\d</elapsed_time>\n"
        "</data>\n");
    ASSERT_TRUE(std::regex_match(log, m, shape)) << log;
    EXPECT_GT(std::stod(m[1]), 95.0) << "the autopilot faces the target";
    EXPECT_GT(std::stod(m[2]), 90.0) << "and walks straight to it";
}

// A data folder that cannot be made (a file stands there): the run says
// what was not saved and where, and fails.  (The log is made with the
// evaluation's first trial that ends: the trial runs to its end.)
TEST(EchowalkDemo, ATrialLogThatCannotBeCreatedIsSaid) {
    ntest::TempDir data("ewdemo");
    ntest::writeFile(data.file("data"), "a file where the data folder should be");
    std::string text;
    EXPECT_EQ(ntest::runShell("apps/echowalk/local.tcl",
                              "-autopilot 1 -user anna -data '" + data.slash() + "data/'", data.file("run.log"),
                              &text),
              1)
        << text;
    EXPECT_NE(text.find("echowalk: not saved: The log could not be created in " + data.slash() +
                        "data/ (Not a directory).\n"),
              std::string::npos)
        << text;
}

// Echowalk's data server sends its trial logs where home:globalSettings
// says: the start-up loads the data:: procedures that apply the upload
// settings, and a real FTP server on 127.0.0.1 takes the file.
TEST(EchowalkDemo, TrialLogsAreSentWhereTheGlobalSettingsSay) {
    FtpTestServer ftp;
    ASSERT_TRUE(ftp.Start());
    fs::create_directories(ftp.Root() + "/data/echoWalk");
    ntest::TempDir site("ewsite");
    ntest::writeFile(site.file("globalSettings"), "ftp-password=" + std::string(FtpTestServer::kPassword) +
                                                      "\nftp-port=" + std::to_string(ftp.Port()) +
                                                      "\nftp-server=127.0.0.1\nftp-user=" + FtpTestServer::kUser + "\n");
    fs::create_directories(site.path / "data");
    ntest::writeFile(site.file("data/echoWalk_anna_24-03-05_14-07-09_250.xml.gpg"), "sealed\n");
    const std::string script = site.file("send.tcl");
    ntest::writeFile(script, R"(
set fs /sys/servers/file2
$fs.changedir home:
source [$fs.manglepath home:apps/echowalk/scripts/startup.tcl]
# The site's home from here on: its settings file and its data folder.
$fs.setassign home [lindex $argv 0]/
/sys/servers/data.setuser anna
/sys/servers/data.setulenabled true
puts "SENT [/sys/servers/data.uploadfiles echoWalk]"
exit 0
)");
    std::string text;
    ASSERT_EQ(ntest::runShell(script, "'" + site.str() + "'", site.file("run.log"), &text), 0) << text;
    EXPECT_NE(text.find("SENT 1\n"), std::string::npos) << text;
    EXPECT_EQ(ntest::readFile(ftp.Root() + "/data/echoWalk/echoWalk_anna_24-03-05_14-07-09_250.xml.gpg"), "sealed\n");
    EXPECT_EQ(text.find(FtpTestServer::kPassword), std::string::npos) << "the password is never logged";
}

}  // namespace
