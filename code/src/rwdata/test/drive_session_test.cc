// End to end: a registered user drives the demo yard headless in the engine
// shell (null graphics, the real 10 ms timer, scripted keys).  The session
// leaves its log with the collision, the updated profile and the landmark
// found in the user's folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <regex>

#include "testutil.h"

using namespace hxtest;

namespace {

int hxsh(const fs::path& script, const fs::path& log) {
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh '" + script.string() + "' > '" + log.string() + "' 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The start of a session script: Rollway's scripts, the data and users
// folders in dir, anna logged in and the yard started.
std::string annaInTheYard(const TempDir& dir) {
    return R"(
set s [/sys/servers/file2.manglepath home:apps/rollway/scripts]
source $s/startup.tcl
source $s/session.tcl
/sys/servers/file2.setassign data )" + dir.slash() + R"(data/
/sys/servers/file2.setassign users )" + dir.slash() + R"(users/
rollway::login anna
rollway::start_world yard
)";
}

// The number after "Key=\t" in a profile.
double profileValue(const std::string& profile, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(profile, m, std::regex(key + "=\t(-?[0-9.]+)\n"))) return -1e9;
    return std::stod(m[1]);
}

TEST(DriveSession, ARegisteredUsersDriveLeavesLogProfileAndLandmarks) {
    TempDir dir("drive");
    fs::create_directories(dir.path / "data");
    fs::create_directories(dir.path / "users" / "anna");
    // Anna has driven before.
    writeFile(dir.path / "data" / "rollway_profile_anna.cfg",
              "Time_Total=\t1000\nTime_Until_Perftest=\t5000\nSkill_Level=\t2\nLevel_Goal=\t500\n"
              "Level_Difficulty=\t5\nDriving_Credit=\t400.00\nCrash_Penalty=\t0.00\n"
              "Total_Dist_Traveled=\t2500.00\nTotal_Num_Crashes=\t7\nHighest_Skill_Level=\t2\n");
    writeFile(dir.path / "users" / "anna" / "landmarks", "yard.gate=1\n");

    // Forward into the yard's middle wall (the chair stops against it at
    // level 2), back off so that the collision episode ends, then a script
    // puts the chair beside the fountain.
    std::string script = annaInTheYard(dir) + R"(
/sys/servers/input.keydown up
set phase 0
proc beat {t} {
    if {$::phase == 0 && $t > 3.0} {
        /sys/servers/input.keyup up
        /sys/servers/input.keydown down
        set ::phase 1
    } elseif {$::phase == 1 && $t > 3.8} {
        /sys/servers/input.keyup down
        /usr/share/avatar.txyz 0 0 -13
        set ::phase 2
    } elseif {$::phase == 2 && $t > 4.4} {
        /observer.stop
    }
}
/observer.setheartbeatfunc beat
/observer.start
puts "FOUND [/sys/servers/landmarks.getnumfound] of [/sys/servers/landmarks.getnumlandmarks]"
rollway::end_world yard
exit 0
)";
    writeFile(dir.path / "run.tcl", script);
    ASSERT_EQ(hxsh(dir.path / "run.tcl", dir.path / "out.txt"), 0) << readFile(dir.path / "out.txt");
    std::string out = readFile(dir.path / "out.txt");
    EXPECT_NE(out.find("FOUND 2 of 3"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;

    // The session log.
    std::vector<std::string> logs;
    for (const std::string& f : listDir(dir.path / "data"))
        if (f.rfind("rollway_anna_", 0) == 0) logs.push_back(f);
    ASSERT_EQ(logs.size(), 1u) << out;
    std::string log = readFile(dir.path / "data" / logs[0]);
    EXPECT_EQ(log.rfind("<data version=\"1\" app=\"rollway 2.1\">\n", 0), 0u) << log;
    EXPECT_NE(log.find("  <user>anna</user>\n  <world>yard</world>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  <level>2</level>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  <collision>\n    <type>"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("    <chair_impact>(Left-Front|Right-Front|Front    )</chair_impact>\n"
                                                  "    <dynamic>Linear</dynamic>\n")))
        << log;
    EXPECT_NE(log.find("  <num_collisions>\n"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("  </profile>\n</data>\n")) << log;

    // The profile: this session added to what was there, and copied into
    // the log.
    std::string profile = readFile(dir.path / "data" / "rollway_profile_anna.cfg");
    EXPECT_GE(profileValue(profile, "Time_Total"), 1004) << profile;
    EXPECT_LE(profileValue(profile, "Time_Total"), 1030) << profile;
    EXPECT_GT(profileValue(profile, "Total_Dist_Traveled"), 2510.0) << profile;
    EXPECT_GE(profileValue(profile, "Total_Num_Crashes"), 8) << profile;
    EXPECT_EQ(profileValue(profile, "Skill_Level"), 2) << profile;
    std::string copied;
    for (size_t p = 0, e; (e = profile.find('\n', p)) != std::string::npos; p = e + 1)
        copied += "    " + profile.substr(p, e + 1 - p);
    EXPECT_NE(log.find("  <profile>\n" + copied + "  </profile>\n"), std::string::npos) << log << profile;

    // The landmark found, beside the one found before.
    EXPECT_EQ(readFile(dir.path / "users" / "anna" / "landmarks"), "yard.fountain=1\nyard.gate=1\n");
}

// drive.tcl refuses a user who has no folder with one line; a session whose
// landmark records or profile cannot be saved says so on stderr, in
// rollway::end_world's result and in drive.tcl's status.
TEST(DriveSession, UnknownUsersAndFailedSavesAreReported) {
    struct Case {
        const char* what;
        std::string user;
        std::function<void(const fs::path&)> setup;
        int status;
        std::vector<std::string> lines;  // what stderr says, line by line
    };
    const std::vector<Case> cases = {
        {"no folder for the user", "nobody", [](const fs::path&) {}, 2,
         {"drive.tcl: no such user: nobody (no folder "}},
        {"a user name that is no folder name", "../anna", [](const fs::path&) {}, 2,
         {"drive.tcl: not a user name: ../anna"}},
        {"the profile cannot be saved", "anna",
         [](const fs::path& home) {
             fs::create_directories(home / "data" / "rollway_profile_anna.cfg.tmp");  // blocks the save
         },
         1, {"Rollway: the profile of anna could not be saved"}},
        {"a session saved", "anna", [](const fs::path&) {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home("drivefail");
        for (const auto& e : fs::directory_iterator(getenv("HX_HOME")))
            if (e.is_directory() && e.path().filename() != "users" && e.path().filename() != "data")
                fs::create_directory_symlink(e.path(), home.path / e.path().filename());
        fs::create_directories(home.path / "users" / "anna");
        fs::create_directories(home.path / "data");
        c.setup(home.path);
        const std::string err = (home.path / "err.txt").string();
        std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh --home '" + home.str() + "' '" +
                          (home.path / "apps/rollway/scripts/drive.tcl").string() + "' -user '" + c.user +
                          "' -seconds 0.3 > /dev/null 2> '" + err + "'";
        int rc = system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        const std::string text = readFile(err);
        EXPECT_EQ(WEXITSTATUS(rc), c.status) << text;
        std::vector<std::string> got;
        for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1) {
            std::string line = text.substr(p, e - p);
            if (line.rfind("ALSA lib", 0) == 0 || line.rfind("AL lib", 0) == 0) continue;  // no sound card here
            got.push_back(line);
        }
        ASSERT_EQ(got.size(), c.lines.size()) << text;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(c.lines[i], 0), 0u) << got[i];
    }
}


// rollway::end_world's result lists each save that failed.
TEST(DriveSession, EndWorldListsWhatCouldNotBeSaved) {
    TempDir dir("endworld");
    fs::create_directories(dir.path / "data" / "rollway_profile_anna.cfg.tmp");  // blocks the profile's save
    fs::create_directories(dir.path / "users" / "anna" / "landmarks.tmp");       // and the landmark file's
    writeFile(dir.path / "run.tcl", annaInTheYard(dir) + R"(
proc beat {t} {
    if {$t > 0.2} {/usr/share/avatar.txyz 0 0 -13}
    # Once the landmark there has been found (a busy machine may draw few
    # frames), or at a ceiling.
    if {[/sys/servers/landmarks.getnumfound] > 0 || $t > 120} {/observer.stop}
}
/observer.setheartbeatfunc beat
/observer.start
puts "FOUND [/sys/servers/landmarks.getnumfound]"
puts "RESULT [rollway::end_world yard]"
exit 0
)");
    ASSERT_EQ(hxsh(dir.path / "run.tcl", dir.path / "out.txt"), 0) << readFile(dir.path / "out.txt");
    const std::string out = readFile(dir.path / "out.txt");
    EXPECT_NE(out.find("FOUND 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("RESULT landmarks profile\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Rollway: the landmark records of anna could not be saved\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Rollway: the profile of anna could not be saved\n"), std::string::npos) << out;
}

}  // namespace
