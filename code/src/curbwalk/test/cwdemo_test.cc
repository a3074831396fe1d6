// The Curbwalk demo street run by the engine shell, headless: fast traffic
// comes and goes, the learner walks to the curb, and the session's log is
// left in the data folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "test/ntestsupport.h"

namespace {

namespace fs = std::filesystem;

TEST(CurbwalkDemo, TrafficComesAndGoesAndTheLearnerStopsAtTheCurb) {
    ntest::TempDir data("cwdemo");
    std::string out = data.file("run.log");
    std::string text;
    ASSERT_EQ(ntest::runShell("apps/curbwalk/go.tcl",
                              "-frames 700 -speed 600 -amount 3 -seed 5 -keys 'up@5-600' -data '" + data.slash() + "'",
                              out, &text),
              0)
        << text;

    std::smatch m;
    std::regex end("curbwalk: (\\d+) frames, (\\d+) vehicles, (\\d+) on the road, learner at (\\S+) (\\S+), heading (\\S+)");
    ASSERT_TRUE(std::regex_search(text, m, end)) << text;
    EXPECT_EQ(m[1], "700");
    int vehicles = std::stoi(m[2]), onRoad = std::stoi(m[3]);
    EXPECT_GE(vehicles, 2) << text;
    EXPECT_LT(onRoad, vehicles) << "vehicles past the end were deleted: " << text;
    EXPECT_EQ(m[4], "0.00");
    EXPECT_EQ(m[5], "25.00") << "stopped at the curb of a four-lane road";
    EXPECT_EQ(text.find("WARN"), std::string::npos) << "every sound and mesh loads: " << text;

    // The session's log: the user "test", the date, the time it lasted.
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(data.path))
        if (e.path().extension() == ".xml") logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].filename().string().rfind("data_curbwalk_test_", 0), 0u) << logs[0];
    std::regex log(
        "<data version=\"1\" app=\"data_curbwalk 0\">\n"
        "  <user>test</user>\n"
        "  <date>\n    <time>\\d\\d:\\d\\d:\\d\\d[AP]M</time>\n    <day>\\d+</day>\n    <month>\\d+</month>\n"
        "    <year>\\d{4}</year>\n  </date>\n"
        "  <elapsed_time>00:00:\\d\\d</elapsed_time>\n"
        "</data>\n");
    std::string content = ntest::readFile(logs[0].string());
    EXPECT_TRUE(std::regex_match(content, log)) << content;
}

// Ctrl-C (or a closed terminal, a logout) ends a session as Esc does: the
// loop ends, the log is closed whole, the shell ends with 128 + the
// signal.  A session killed outright leaves its log unfinished: the next
// start closes it as interrupted and says so once.
TEST(CurbwalkDemo, ASignalEndsTheSessionAsEscDoesAndAKilledOnesLogIsClosedAtTheNextStart) {
    ntest::TempDir data("cwsignal");
    const std::string shell = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    // The street, saying once its loop has run a few beats.
    const std::string go = data.file("go.tcl");
    ntest::writeFile(go, "proc test_wait {} {\n"
                         "    if {[info exists ::beats] && $::beats > 2} {puts {test: the loop runs}; flush stdout; return}\n"
                         "    after 10 test_wait\n"
                         "}\n"
                         "after 0 test_wait\n"
                         "source {" + std::string(getenv("HX_HOME")) + "/apps/curbwalk/go.tcl}\n");
    auto logs = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(data.path))
            if (e.path().extension() == ".xml") out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    std::string killed;
    for (int sig : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(sig);
        const std::vector<std::string> before = logs();
        const std::string out = data.file("run-" + std::to_string(sig) + ".log");
        pid_t pid = -1;
        {
            ntest::DefaultEndSignals defaults;
            ASSERT_EQ(ntest::runProcess({"/bin/sh", "-c", "exec \"$0\" \"$1\" -frames 100000000 -data \"$2\" >\"$3\" 2>&1",
                                         shell, go, data.slash(), out},
                                        {}, "", &pid),
                      0);
        }
        if (!ntest::waitUntil([&] { return ntest::readFile(out).find("test: the loop runs") != std::string::npos; },
                              ntest::ceiling(120))) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << ntest::readFile(out);
        }
        // This session's log: the one that was not there before (names in
        // one second may sort either way, their milliseconds unpadded).
        std::vector<std::string> made;
        for (const std::string& l : logs())
            if (std::find(before.begin(), before.end(), l) == before.end()) made.push_back(l);
        ASSERT_EQ(made.size(), 1u);
        const std::string log = made[0];
        ASSERT_EQ(kill(pid, sig), 0);
        const int status = ntest::waitForExit(pid, ntest::ceilingMs(120));
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "still running\n" << ntest::readFile(out);
        }
        const std::string text = ntest::readFile(log);
        if (sig == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(text.find("</data>"), std::string::npos) << text;
            killed = log;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
        EXPECT_NE(ntest::readFile(out).find("curbwalk: "), std::string::npos) << ntest::readFile(out);
        EXPECT_TRUE(std::regex_search(text, std::regex("  <elapsed_time>\\d\\d:\\d\\d:\\d\\d</elapsed_time>\n</data>\n$")))
            << text;
    }

    std::string text;
    ASSERT_EQ(ntest::runShell("apps/curbwalk/go.tcl", "-frames 10 -data '" + data.slash() + "'", data.file("next.log"), &text),
              0)
        << text;
    EXPECT_NE(text.find("curbwalk: A session log was left unfinished (its program crashed or was killed, the power "
                        "failed, or its disk was full).  It is closed now, marked as interrupted, and is encrypted and "
                        "sent like any finished log:\n" + killed + "\n"),
              std::string::npos)
        << text;
    const std::string closed = ntest::readFile(killed);
    EXPECT_EQ(closed.substr(closed.size() - 23), "</interrupted>\n</data>\n") << closed;
    ASSERT_EQ(ntest::runShell("apps/curbwalk/go.tcl", "-frames 10 -data '" + data.slash() + "'", data.file("third.log"), &text),
              0);
    EXPECT_EQ(text.find("left unfinished"), std::string::npos) << text;
}

// Switching to a two-lane road clears the traffic of the four-lane one:
// no vehicle keeps driving on an outer lane, which now lies on the
// pavement between the curb and the learner.
TEST(CurbwalkDemo, ARoadOfTwoLanesKeepsNoVehicleOnTheOuterLanes) {
    ntest::TempDir dir("cwdemo");
    // At the end, the z of every vehicle still there.
    std::string script = dir.file("lanes.tcl");
    ntest::writeExitProbe(script, "apps/curbwalk/go.tcl",
                          "    set zs {}\n"
                          "    for {set v 0} {$v <= 100} {incr v} {\n"
                          "        set p /usr/local/scene/vehicles/$v\n"
                          "        if {[exists $p]} { lappend zs [lindex [$p.gett] 2] }\n"
                          "    }\n"
                          "    puts \"vehicles at z: $zs\"");
    // Seeds whose first vehicle takes an outer lane of the four-lane road.
    for (const char* seed : {"1", "3"}) {
        SCOPED_TRACE(seed);
        std::string out = dir.file("run.log");
        std::string text;
        ASSERT_EQ(ntest::runShell(script,
                                  std::string("-frames 30 -speed 30 -seed ") + seed + " -keys '2@20' -data '" +
                                      dir.slash() + "'",
                                  out, &text),
                  0)
            << text;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex("vehicles at z: ([-0-9. ]*)"))) << text;
        std::istringstream zs(m[1].str());
        int n = 0;
        for (float z; zs >> z; ++n) EXPECT_LE(std::fabs(z), 5.0f) << "a vehicle off the two lanes: " << text;
        EXPECT_GE(n, 1) << "the new road's traffic comes at once: " << text;
    }
}

// A data folder that cannot be written: the session runs, and the console
// and the screen say that its log is not saved, where and why.
TEST(CurbwalkDemo, ALogThatCannotBeWrittenIsShownOnTheScreen) {
    ntest::TempDir dir("cwdemo");
    ntest::writeFile(dir.file("plain"), "");
    std::string script = dir.file("told.tcl");
    ntest::writeExitProbe(script, "apps/curbwalk/go.tcl", "puts \"shown [/usr/share/gui/log_error/widget.isvis]\"");
    struct Case {
        const char* name;
        std::string folder;
        const char* said;   // nullptr: the log is made
    };
    const Case cases[] = {
        {"a folder under a file", dir.slash() + "plain/data/",
         "the session log is not saved: it cannot be written in "},
        {"a folder that takes it", dir.slash() + "data/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        ASSERT_EQ(ntest::runShell(script, "-frames 10 -data '" + c.folder + "'", dir.file("run.log"), &text), 0)
            << text;
        if (c.said) {
            EXPECT_NE(text.find(std::string("WARN cwdataserver/")), std::string::npos) << text;
            EXPECT_NE(text.find(c.said + c.folder + ": Not a directory"), std::string::npos) << text;
            EXPECT_NE(text.find("shown true"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
            EXPECT_NE(text.find("shown false"), std::string::npos) << text;
        }
    }
}

// The traffic's amount: any number above 0 a lane is taken, below 1 too
// (also by the key for less traffic), up to 100 a lane; what is none, more,
// or so little that no vehicle would come, is refused out loud.
TEST(CurbwalkDemo, AnyTrafficAboveNoneIsTaken) {
    ntest::TempDir dir("cwdemo");
    std::string script = dir.file("amount.tcl");
    ntest::writeExitProbe(script, "apps/curbwalk/go.tcl",
                          "if {$code == 0} { puts [format {amount %.3g} [/app.gettrafficamount]] }");
    struct Case {
        const char* name;
        const char* options;
        int status;
        const char* said;   // a line the run prints
    };
    const Case cases[] = {
        {"half a lane's worth on four lanes", "-amount 0.5", 0, "amount 2\n"},
        {"a tenth on two lanes", "-amount 0.1 -lanes 2", 0, "amount 0.2\n"},
        {"less traffic below one a lane", "-amount 1.25 -keys 'end@3 end@6'", 0, "amount 0.5\n"},
        {"the most a lane takes", "-amount 100", 0, "amount 400\n"},
        {"none", "-amount 0", 2, "curbwalk: -amount 0 refused: it must be a number above 0, at most 100 (a lane)"},
        {"less than none", "-amount -1", 2, "curbwalk: -amount -1 refused: it must be a number above 0"},
        {"no number", "-amount lots", 2, "curbwalk: -amount lots refused: it must be a number above 0"},
        {"so little that no vehicle would come", "-amount 1e-30", 2,
         "curbwalk: -amount 1e-30 refused: so little traffic that no vehicle would ever come"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(ntest::runShell(script, std::string("-frames 10 ") + c.options + " -data '" + dir.slash() + "'",
                                  dir.file("run.log"), &text),
                  c.status)
            << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

}  // namespace
