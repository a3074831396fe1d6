// Crash-safe saves: every save of a file that matters (settings, a user's
// settings, the password file, the profile, the landmark records, a
// collision map) is killed at each of its writes and renames in turn, once
// before the call and once halfway through a write (libhxkillat.so), and
// what it leaves behind must be the old or the new content of each file,
// whole.  A save run again afterwards must succeed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test/ntestsupport.h"

namespace {

namespace fs = std::filesystem;
using ntest::readFile;
using ntest::TempDir;
using ntest::writeFile;

// The bytes of the password file for a password (key 0xA7, the default).
std::string colorsFile(const std::string& password) {
    std::string s(1, (char)password.size());
    for (char c : password) s += (char)((unsigned char)c ^ 0xA7);
    return s;
}

std::string words(const std::vector<uint16_t>& cells) {
    std::string s;
    for (uint16_t w : cells) {
        s += (char)(w & 0xff);
        s += (char)(w >> 8);
    }
    return s;
}

struct Case {
    const char* kind;
    // Files that the save replaces, relative to the home folder.
    std::vector<std::string> files;
    // Writes the home folder as it is before the save.
    std::function<void(const fs::path&)> prepare;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.kind; }

void put(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    writeFile(file.string(), content);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"settings", {"globalSettings"},
         [](const fs::path& h) {
             put(h / "globalSettings", "resolution=1024x768\nserver-name=localhost\nserver-port=3152\n");
         }},
        {"usersettings", {"users/anna/userSettings"},
         [](const fs::path& h) {
             put(h / "users/anna/userSettings", "speed-scale=1.000000\nvehicle-color=Blue\nworld=yard\n");
         }},
        {"password", {"users/anna/colors"},
         [](const fs::path& h) { put(h / "users/anna/colors", colorsFile("old-secret-1")); }},
        {"profile", {"data/rollway_profile_anna.cfg"},
         [](const fs::path& h) {
             put(h / "data/rollway_profile_anna.cfg",
                 "Time_Total=\t61\nTime_Until_Perftest=\t1739\nSkill_Level=\t1\nLevel_Goal=\t200\n"
                 "Level_Difficulty=\t1\nDriving_Credit=\t30.00\nCrash_Penalty=\t0.00\n"
                 "Total_Dist_Traveled=\t100.00\nTotal_Num_Crashes=\t0\nHighest_Skill_Level=\t1\n");
         }},
        {"landmarks", {"users/anna/landmarks"},
         [](const fs::path& h) {
             put(h / "worlds/landmarks", "yard=gate|fountain|bench\n");
             put(h / "users/anna/landmarks", "hall.door=3\nyard.gate=1\n");
         }},
        {"colmap-cells", {"worlds/yard/yard.cmi", "worlds/yard/yard.cmb"},
         [](const fs::path& h) {
             put(h / "worlds/yard/yard.cmi", "4 4 -8.000000 8.000000 -8.000000 8.000000");
             put(h / "worlds/yard/yard.cmb", words(std::vector<uint16_t>(16, 0x000f)));
         }},
        {"colmap-move", {"worlds/yard/yard.cmi", "worlds/yard/yard.cmb"},
         [](const fs::path& h) {
             put(h / "worlds/yard/yard.cmi", "4 4 -8.000000 8.000000 -8.000000 8.000000");
             put(h / "worlds/yard/yard.cmb", words(std::vector<uint16_t>(16, 0xf000)));
         }},
    };
    return all;
}

struct Run {
    int status = 0;  // wait status
    bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
    bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// One run of the save in home; killAt 0 kills nothing.
Run save(const Case& c, const fs::path& home, long killAt, bool torn, const std::string& countFile = "") {
    std::map<std::string, std::string> env = {
        {"LD_PRELOAD", HX_KILLAT_LIBRARY},
        {"HX_KILL_DIR", home.string()},
        {"HX_KILL_AT", std::to_string(killAt)},
        {"HX_KILL_TORN", torn ? "1" : "0"},
        {"HX_KILL_COUNT", countFile},
    };
    pid_t pid = 0;
    Run r;
    if (ntest::runProcess({HX_SAVE_PROBE, c.kind, home.string()}, env, "", &pid) != 0) {
        ADD_FAILURE() << "cannot start " << HX_SAVE_PROBE;
        r.status = -1;
        return r;
    }
    r.status = ntest::waitForExit(pid, 60000);
    if (r.status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ADD_FAILURE() << c.kind << ": the save did not end";
    }
    return r;
}

std::map<std::string, std::string> contents(const Case& c, const fs::path& home) {
    std::map<std::string, std::string> m;
    for (const std::string& f : c.files) m[f] = fs::exists(home / f) ? readFile((home / f).string()) : "<missing>";
    return m;
}

// The names in the folders of the case's files.
std::vector<std::string> listing(const Case& c, const fs::path& home) {
    std::vector<std::string> names;
    for (const std::string& f : c.files) {
        for (const auto& e : fs::directory_iterator((home / f).parent_path())) names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

class CrashSafeSave : public ::testing::TestWithParam<Case> {};

TEST_P(CrashSafeSave, AKilledSaveLeavesTheOldOrTheNewFileWholeAndTheNextSaveSucceeds) {
    const Case& c = GetParam();
    TempDir tmp("crashsafe");

    // An uninterrupted save: the new content and the number of calls.
    const fs::path clean = tmp.path / "clean";
    c.prepare(clean);
    const auto before = contents(c, clean);
    const std::string countFile = tmp.file("count");
    ASSERT_TRUE(save(c, clean, 0, false, countFile).succeeded()) << c.kind;
    const auto after = contents(c, clean);
    ASSERT_NE(before, after) << c.kind << ": the save changed nothing";
    const long calls = std::stol(readFile(countFile));
    ASSERT_GE(calls, 2) << c.kind << ": expected at least a write and a rename";
    const auto cleanListing = listing(c, clean);

    for (long n = 1; n <= calls; ++n) {
        for (bool torn : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + ": killed at call " + std::to_string(n) + (torn ? " (torn write)" : ""));
            const fs::path home = tmp.path / ("kill-" + std::to_string(n) + (torn ? "t" : ""));
            c.prepare(home);
            ASSERT_TRUE(save(c, home, n, torn).killed());
            const auto left = contents(c, home);
            bool allOld = true;
            for (const std::string& f : c.files) {
                EXPECT_TRUE(left.at(f) == before.at(f) || left.at(f) == after.at(f))
                    << f << " is neither the old nor the new file (" << left.at(f).size() << " bytes)";
                allOld = allOld && left.at(f) == before.at(f);
            }
            // The next save goes through whatever the kill left behind.
            ASSERT_TRUE(save(c, home, 0, false).succeeded());
            if (allOld) {
                EXPECT_EQ(contents(c, home), after);
            }
            // ... and leaves no more files than a save that was never killed.
            std::vector<std::string> names = listing(c, home), expected;
            for (const std::string& e : cleanListing) expected.push_back((home / fs::relative(e, clean)).string());
            EXPECT_EQ(names, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, CrashSafeSave, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.kind;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

}  // namespace
