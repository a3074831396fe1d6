// The driving profile (written, read back, damaged, missing, not writable)
// and the score with its skill levels (promotion, demotion, the level-1
// clamp, reaching the goal).

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "rwdatatest.h"

using namespace rwtest;

namespace {

// Checks the data server's profile and scoring by writing profile files, loading them and
// comparing the results with worked values. The user's name selects the file, loadProfile reads
// it, and the next tick scores what was read and may change the level. saveProfile then adds the
// session to the stored totals and writes the file. Session time comes from the manual clock,
// while distance and credit come from driven ticks. This helper supplies the files' text, pairing
// values with keys by position, so fewer than ten values give a file that ends early.
std::string profileText(const std::vector<std::string>& values) {
    static const char* const keys[] = {"Time_Total",       "Time_Until_Perftest", "Skill_Level",         "Level_Goal",
                                       "Level_Difficulty", "Driving_Credit",      "Crash_Penalty",       "Total_Dist_Traveled",
                                       "Total_Num_Crashes", "Highest_Skill_Level"};
    std::string text;
    for (size_t i = 0; i < values.size() && i < 10; ++i) text += std::string(keys[i]) + "=\t" + values[i] + "\n";
    return text;
}

// The search resumes one character after each match, so overlapping matches count as well: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST_F(RwDataTest, ANewUserStartsAtLevelOneAndTheProfileReadsBack) {
    rwDataServer* s = make();
    // Making the server already places it on level 1, so the announcement of that is emptied here
    // and cannot be mistaken for the one expected below.
    levels();
    s->setUser("anna");
    LogCapture log;
    s->loadProfile();
    EXPECT_TRUE(log.contains("rwDataServer::loadProfile() - Profile not found, using defaults.\n"));
    EXPECT_EQ(s->getLevel(), 0);
    s->startLog();
    drive(s, 1, 0.0f);
    rwDataServer::Profile p = s->getProfile();
    // Loading left the level at 0. The single tick at speed 0 earns nothing but moves the level to
    // 1, which brings its goal of 200 and its difficulty of 1.
    EXPECT_EQ(p.skillLevel, 1);
    EXPECT_EQ(p.levelGoal, 200);
    EXPECT_EQ(p.levelDifficulty, 1);
    EXPECT_EQ(p.timeUntilPerftest, 1800);
    EXPECT_EQ(levels(), "{1 true}");

    drive(s, 1000, 10.0f, 3);  // 100 feet: credit 30
    // Ticks do not move the clock, so these 61 seconds are the whole session: the total becomes 0
    // + 61 and the time to the performance test 1800 - 61 = 1739.
    clock.advance(61000);
    EXPECT_TRUE(s->saveProfile());
    s->endLog();
    EXPECT_EQ(readFile(profileFile("anna")),
              "Time_Total=\t61\nTime_Until_Perftest=\t1739\nSkill_Level=\t1\nLevel_Goal=\t200\n"
              "Level_Difficulty=\t1\nDriving_Credit=\t30.00\nCrash_Penalty=\t0.00\n"
              "Total_Dist_Traveled=\t100.00\nTotal_Num_Crashes=\t0\nHighest_Skill_Level=\t1\n");

    // Read back by a fresh server.
    run("delete /sys/servers/data");
    s = make();
    s->setUser("anna");
    s->loadProfile();
    p = s->getProfile();
    EXPECT_EQ(p.totalTime, 61);
    EXPECT_EQ(s->getTotalTime(), 61);
    EXPECT_EQ(p.timeUntilPerftest, 1739);
    EXPECT_EQ(s->getPerftestTime(), 1739);
    EXPECT_FALSE(s->isTimeForPerftest());
    EXPECT_EQ(run("/sys/servers/data.getlevel"), "1");
    EXPECT_FLOAT_EQ(p.drivingCredit, 30.0f);
    EXPECT_FLOAT_EQ(p.totalDistance, 100.0f);
    EXPECT_EQ(p.highestSkillLevel, 1);
}

TEST_F(RwDataTest, ProfileValuesAreWrittenWithTwoDecimals) {
    fs::create_directories(dataDir());
    // As a float, 12.345 lies slightly above the halfway point, so two decimals give 12.35, while
    // 0.004 becomes 0.00. No tick is driven, so the penalty is saved as read and not scored first.
    writeFile(profileFile("ben"), profileText({"10", "20", "3", "1000", "10", "12.345", "12.35", "0.004", "2", "3"}));
    rwDataServer* s = make();
    s->setUser("ben");
    s->loadProfile();
    EXPECT_FLOAT_EQ(s->getProfile().crashPenalty, 12.35f);
    EXPECT_TRUE(s->saveProfile());
    std::string text = readFile(profileFile("ben"));
    EXPECT_NE(text.find("Driving_Credit=\t12.35\nCrash_Penalty=\t12.35\nTotal_Dist_Traveled=\t0.00\n"), std::string::npos)
        << text;
}

TEST_F(RwDataTest, DamagedProfilesTakeDefaultsFromTheFirstBadLine) {
    // Lines are matched to keys in a fixed order, and the first line that does not fit ends the
    // reading: values before it are kept, it and the later ones take defaults. That is why
    // swapping the first two lines loses everything, although each line is well formed.
    struct Case {
        const char* what;
        std::string text;
        rwDataServer::Profile expect;
        bool warns;
    };
    // Takes the values in the order of the file's lines. The score is left out because it is not
    // stored in the file and not compared below.
    auto prof = [](int tt, int tup, int lvl, int goal, int diff, float credit, float pen, float dist, int crashes,
                   int highest) {
        rwDataServer::Profile p;
        p.totalTime = tt;
        p.timeUntilPerftest = tup;
        p.skillLevel = lvl;
        p.levelGoal = goal;
        p.levelDifficulty = diff;
        p.drivingCredit = credit;
        p.crashPenalty = pen;
        p.totalDistance = dist;
        p.totalCrashes = crashes;
        p.highestSkillLevel = highest;
        return p;
    };
    // With "ten" as the fifth value, the first four are kept and the difficulty falls back to 1.
    // The highest level would default to 0 but is raised to the current level, 3, as it also is
    // when its line is absent or lower than the level. "nan" parses as a number, so it costs only
    // its own field: the credit becomes 0 and the following lines are still read.
    const std::vector<Case> cases = {
        {"whole", profileText({"100", "200", "3", "1000", "10", "1.5", "2.5", "300.25", "4", "4"}),
         prof(100, 200, 3, 1000, 10, 1.5f, 2.5f, 300.25f, 4, 4), false},
        {"fifth value not a number",
         profileText({"100", "200", "3", "1000", "ten", "1.5", "2.5", "300.25", "4", "4"}),
         prof(100, 200, 3, 1000, 1, 0.0f, 0.0f, 0.0f, 0, 3), true},
        {"ends after line 9", profileText({"100", "200", "2", "500", "5", "1.5", "2.5", "300.25", "4"}),
         prof(100, 200, 2, 500, 5, 1.5f, 2.5f, 300.25f, 4, 2), false},
        {"highest below the level", profileText({"1", "2", "4", "2000", "15", "0", "0", "0", "0", "2"}),
         prof(1, 2, 4, 2000, 15, 0.0f, 0.0f, 0.0f, 0, 4), false},
        {"carriage returns and hexadecimal",
         "Time_Total=\t0x10\r\nTime_Until_Perftest=\t-5\r\nSkill_Level=\t2\r\nLevel_Goal=\t500\r\n"
         "Level_Difficulty=\t5\r\nDriving_Credit=\t1\r\nCrash_Penalty=\t2\r\nTotal_Dist_Traveled=\t3\r\n"
         "Total_Num_Crashes=\t4\r\nHighest_Skill_Level=\t5\r\n",
         prof(16, -5, 2, 500, 5, 1.0f, 2.0f, 3.0f, 4, 5), false},
        {"lines swapped",
         "Time_Until_Perftest=\t5\nTime_Total=\t6\nSkill_Level=\t2\nLevel_Goal=\t500\nLevel_Difficulty=\t5\n"
         "Driving_Credit=\t0\nCrash_Penalty=\t0\nTotal_Dist_Traveled=\t0\nTotal_Num_Crashes=\t0\nHighest_Skill_Level=\t2\n",
         prof(0, 7200, 0, -1, 1, 0.0f, 0.0f, 0.0f, 0, 0), true},
        {"a credit that is no number", profileText({"1", "2", "3", "1000", "10", "nan", "1", "1", "1", "3"}),
         prof(1, 2, 3, 1000, 10, 0.0f, 1.0f, 1.0f, 1, 3), true},
        {"empty", "", prof(0, 7200, 0, -1, 1, 0.0f, 0.0f, 0.0f, 0, 0), true},
    };
    fs::create_directories(dataDir());
    rwDataServer* s = make();
    s->setUser("cara");
    // One server loads all the cases in turn, so a field that a load failed to reset would show
    // the previous case's value.
    for (const Case& c : cases) {
        writeFile(profileFile("cara"), c.text);
        LogCapture log;
        s->loadProfile();
        // The profile is read before any tick, because scoring would already replace a default
        // level of 0 with level 1.
        rwDataServer::Profile p = s->getProfile();
        EXPECT_EQ(p.totalTime, c.expect.totalTime) << c.what;
        EXPECT_EQ(p.timeUntilPerftest, c.expect.timeUntilPerftest) << c.what;
        EXPECT_EQ(p.skillLevel, c.expect.skillLevel) << c.what;
        EXPECT_EQ(p.levelGoal, c.expect.levelGoal) << c.what;
        EXPECT_EQ(p.levelDifficulty, c.expect.levelDifficulty) << c.what;
        EXPECT_FLOAT_EQ(p.drivingCredit, c.expect.drivingCredit) << c.what;
        EXPECT_FLOAT_EQ(p.crashPenalty, c.expect.crashPenalty) << c.what;
        EXPECT_FLOAT_EQ(p.totalDistance, c.expect.totalDistance) << c.what;
        EXPECT_EQ(p.totalCrashes, c.expect.totalCrashes) << c.what;
        EXPECT_EQ(p.highestSkillLevel, c.expect.highestSkillLevel) << c.what;
        // A damaged file gives exactly one warning, however many of its fields fall back to
        // defaults.
        EXPECT_EQ(count(log.text(), "WARN rwdataserver_profile/"), c.warns ? 1u : 0u) << c.what;
        EXPECT_EQ(log.contains("Error loading Profile"), c.warns) << c.what;
    }
}

TEST_F(RwDataTest, PerformanceTestIsDueWhenItsTimeRunsOut) {
    fs::create_directories(dataDir());
    rwDataServer* s = make();
    s->setUser("dan");
    struct Case { const char* until; bool due; int time; };
    // The test is due at 0 and below, not at 1. An overdue time of -5 is reported as 0 by
    // getPerftestTime, although the profile itself can hold the negative value.
    for (const Case& c : {Case{"30", false, 30}, Case{"1", false, 1}, Case{"0", true, 0}, Case{"-5", true, 0}}) {
        writeFile(profileFile("dan"), profileText({"0", c.until, "1", "200", "1", "0", "0", "0", "0", "1"}));
        s->loadProfile();
        EXPECT_EQ(s->isTimeForPerftest(), c.due) << c.until;
        EXPECT_EQ(run("/sys/servers/data.istimeforperftest"), c.due ? "true" : "false");
        EXPECT_EQ(s->getPerftestTime(), c.time) << c.until;
    }
}

TEST_F(RwDataTest, AProfileThatCannotBeWrittenStaysAsItWas) {
    fs::create_directories(dataDir());
    std::string before = profileText({"50", "100", "2", "500", "5", "7.00", "0.00", "20.00", "1", "2"});
    writeFile(profileFile("eve"), before);
    rwDataServer* s = make();
    s->setUser("eve");
    s->loadProfile();
    s->startLog();
    drive(s, 100, 10.0f);
    clock.advance(30000);
    // The profile is written to a temporary name first. A directory of that name makes creating
    // the file fail, whatever permissions the test runs with, and leaves the real profile
    // untouched.
    fs::create_directories(profileFile("eve").string() + ".tmp");
    LogCapture log;
    EXPECT_FALSE(s->saveProfile());
    EXPECT_TRUE(log.contains("WARN rwdataserver_profile/"));
    EXPECT_TRUE(log.contains("Error saving Profile"));
    // Why, for the box after the session.
    EXPECT_EQ(s->getLastError().rfind("cannot create (" + profileFile("eve").string() + ".tmp): ", 0), 0u)
        << s->getLastError();
    EXPECT_EQ(readFile(profileFile("eve")), before);
    // A failed save must not add the session to the totals in memory. Otherwise the retry below
    // would count it twice and give 50 + 30 + 30 = 110 seconds instead of 80.
    EXPECT_EQ(s->getTotalTime(), 50);
    EXPECT_FLOAT_EQ(s->getProfile().totalDistance, 20.0f);

    // Once it can be written, the session is added once.
    fs::remove(profileFile("eve").string() + ".tmp");
    EXPECT_TRUE(s->saveProfile());
    EXPECT_EQ(s->getLastError(), "");
    EXPECT_EQ(s->getTotalTime(), 80);
    // The stored 20 feet plus 100 ticks at speed 10, which cover 10 feet.
    EXPECT_FLOAT_EQ(s->getProfile().totalDistance, 30.0f);
    EXPECT_EQ(listDir(dataDir()).size(), 2u);  // the log and the profile, no temporary file
}

// Values that the session arithmetic cannot hold are brought into range on
// reading, each with a warning that names its key; a session on top of
// them then stays within range too (run under UndefinedBehaviorSanitizer,
// an overflow here would be reported).
TEST_F(RwDataTest, ExtremeProfileValuesAreClampedWithAWarning) {
    struct Case {
        const char* what;
        std::vector<std::string> values;
        const char* key;  // named by the warning; "" for none
        // Runs after the first tick, so it sees the values after clamping and scoring, not the
        // ones just read.
        std::function<void(const rwDataServer::Profile&)> check;
    };
    const std::string big = "2147483647";
    // Times and crash counts are limited to 1000000000, which leaves room in an int for a session
    // to be added. Credit and penalty are clamped and then scored as usual: the huge penalty at
    // level 3 makes the score negative, so the level drops to 2 and the credit restarts at half of
    // that level's goal, 500 / 2 = 250.
    const std::vector<Case> cases = {
        {"total time at the int limit", {big, "100", "2", "500", "5", "0", "0", "0", "0", "2"}, "Time_Total=",
         [](const rwDataServer::Profile& p) { EXPECT_EQ(p.totalTime, 1000000000); }},
        {"negative total time", {"-50", "100", "2", "500", "5", "0", "0", "0", "0", "2"}, "Time_Total=",
         [](const rwDataServer::Profile& p) { EXPECT_EQ(p.totalTime, 0); }},
        {"performance test far overdue", {"10", "-2147483648", "2", "500", "5", "0", "0", "0", "0", "2"},
         "Time_Until_Perftest=", [](const rwDataServer::Profile& p) { EXPECT_EQ(p.timeUntilPerftest, -1000000000); }},
        {"a credit beyond any int", {"10", "100", "2", "500", "5", "3e38", "0", "0", "0", "2"}, "Driving_Credit=",
         [](const rwDataServer::Profile& p) {
             EXPECT_FLOAT_EQ(p.drivingCredit, 0.0f);  // promoted: the credit starts again
             EXPECT_EQ(p.skillLevel, 3);
         }},
        {"a negative credit", {"10", "100", "2", "500", "5", "-3e38", "0", "0", "0", "2"}, "Driving_Credit=",
         [](const rwDataServer::Profile& p) {
             // The credit is raised to 0 before scoring. Had it stayed negative, the score would
             // have demoted the level to 1.
             EXPECT_EQ(p.skillLevel, 2);
             EXPECT_EQ(p.score, 0);
         }},
        {"a penalty beyond any int", {"10", "100", "3", "1000", "10", "5", "3e38", "0", "0", "3"}, "Crash_Penalty=",
         [](const rwDataServer::Profile& p) {
             EXPECT_EQ(p.skillLevel, 2);  // a negative score demotes by one level
             EXPECT_EQ(p.score, 250);
         }},
        {"level 99", {"10", "100", "99", "500", "5", "0", "0", "0", "0", "99"}, "Skill_Level=",
         [](const rwDataServer::Profile& p) {
             // A level outside the range takes its goal and difficulty from the level it is
             // clamped to, so the 500 and 5 in the file give way to 0 and 20.
             EXPECT_EQ(p.skillLevel, 5);
             EXPECT_EQ(p.levelGoal, 0);
             EXPECT_EQ(p.levelDifficulty, 20);
             EXPECT_EQ(p.highestSkillLevel, 5);
         }},
        {"level -3", {"10", "100", "-3", "200", "1", "0", "0", "0", "0", "1"}, "Skill_Level=",
         [](const rwDataServer::Profile& p) {
             EXPECT_EQ(p.skillLevel, 1);
             EXPECT_EQ(p.levelGoal, 200);
         }},
        {"difficulty 0 at level 1 with a penalty", {"10", "100", "1", "200", "0", "1", "5", "0", "0", "1"},
         "Level_Difficulty=",
         [](const rwDataServer::Profile& p) {
             // Level 1 divides by the difficulty when it absorbs a penalty, so 0 has to become 1
             // before the first tick.
             EXPECT_EQ(p.levelDifficulty, 1);
             EXPECT_FLOAT_EQ(p.crashPenalty, 1.0f);  // absorbed: credit / difficulty
             EXPECT_EQ(p.score, 0);
         }},
        {"crashes and distance at the limits", {"10", "100", "2", "500", "5", "0", "0", "-1", big, "2"},
         "Total_Dist_Traveled=",
         [](const rwDataServer::Profile& p) {
             EXPECT_FLOAT_EQ(p.totalDistance, 0.0f);
             EXPECT_EQ(p.totalCrashes, 1000000000);
         }},
        {"highest level 7", {"10", "100", "2", "500", "5", "0", "0", "0", "0", "7"}, "Highest_Skill_Level=",
         [](const rwDataServer::Profile& p) { EXPECT_EQ(p.highestSkillLevel, 5); }},
        {"a new profile's level 0 is kept", {"0", "1800", "0", "-1", "1", "0", "0", "0", "0", "0"}, "",
         [](const rwDataServer::Profile& p) { EXPECT_EQ(p.skillLevel, 1); }},  // placed by the first tick
    };
    fs::create_directories(dataDir());
    rwDataServer* s = make();
    s->setUser("kim");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(profileFile("kim"), profileText(c.values));
        LogCapture log;
        s->loadProfile();
        if (*c.key)
            EXPECT_TRUE(log.contains(std::string("Profile value out of range: ") + c.key)) << log.text();
        else
            EXPECT_FALSE(log.contains("out of range")) << log.text();
        // An out-of-range value is corrected in place and does not end the reading, unlike a line
        // that cannot be parsed.
        EXPECT_FALSE(log.contains("Error loading Profile"));
        drive(s, 1, 0.0f);  // the first tick scores what was read
        c.check(s->getProfile());
        // A session on top: ticks, a collision, a long time, a save.
        s->startLog();
        drive(s, 100, 10.0f, 3);
        s->logNetCollision(2.0f, 0.0f, matrix44());
        drive(s, 1, 0.0f);
        clock.advance(3600 * 1000);
        EXPECT_TRUE(s->saveProfile());
        s->endLog();
        rwDataServer::Profile p = s->getProfile();
        EXPECT_GE(p.totalTime, 0);
        // The case that starts at the limit gains another hour here, so the sum has to be limited
        // when saving as well as when loading.
        EXPECT_LE(p.totalTime, 1000000000);
        EXPECT_GE(p.timeUntilPerftest, -1000000000);
        EXPECT_GE(p.skillLevel, 1);
        EXPECT_LE(p.skillLevel, 5);
        EXPECT_GE(p.totalCrashes, 0);
        // What was saved reads back without a warning.
        LogCapture again;
        s->loadProfile();
        EXPECT_FALSE(again.contains("WARN")) << again.text();
    }
}

// A link planted at the temporary file's name never carries the profile
// into the file it points at.
TEST_F(RwDataTest, AProfileIsNeverSavedThroughALink) {
    fs::create_directories(dataDir());
    TempDir elsewhere("victim");
    const std::string victim = elsewhere.file("important");
    writeFile(victim, "not a profile\n");
    // Opening this name for writing in the ordinary way would follow the link and overwrite its
    // target. The save must still succeed, and the link must be gone afterwards.
    fs::create_symlink(victim, profileFile("lee").string() + ".tmp");
    rwDataServer* s = make();
    s->setUser("lee");
    s->loadProfile();
    s->startLog();
    EXPECT_TRUE(s->saveProfile());
    s->endLog();
    EXPECT_EQ(readFile(victim), "not a profile\n");
    EXPECT_NE(readFile(profileFile("lee")).find("Time_Total=\t0\n"), std::string::npos);
    EXPECT_FALSE(fs::is_symlink(profileFile("lee").string() + ".tmp"));
}

TEST_F(RwDataTest, ScoreDecidesPromotionAndDemotion) {
    struct Case {
        const char* what;
        std::vector<std::string> profile;  // level, goal, difficulty, credit, penalty, highest
        int level, goal, difficulty, score;
        float credit, penalty;
        const char* announced;
    };
    // The score is credit - penalty * difficulty, cut to an int: 10 - 1 * 5 = 5. Below zero the
    // level drops and credit restarts at half the new goal: 10 - 2.5 * 5 = -2.5 leads to level 1
    // with 200 / 2 = 100. But 0.5 - 0.15 * 5 = -0.25 is cut to 0 and does not demote. Level 1 has
    // nothing below it, so its penalty shrinks from 7 to 3, where the score is 0. The announcement
    // says true only if the level exceeds the highest so far.
    const Case cases[] = {
        {"penalty 1 at level 2 costs 5", {"2", "500", "5", "10", "1", "2"}, 2, 500, 5, 5, 10.0f, 1.0f, ""},
        {"negative score demotes", {"2", "500", "5", "10", "2.5", "2"}, 1, 200, 1, 100, 100.0f, 0.0f, "{1 false}"},
        {"level 1 absorbs the penalty", {"1", "200", "1", "3", "7", "1"}, 1, 200, 1, 0, 3.0f, 3.0f, ""},
        {"goal reached exactly", {"1", "200", "1", "200", "0", "1"}, 2, 500, 5, 0, 0.0f, 0.0f, "{2 true}"},
        {"promotion below the highest level", {"2", "500", "5", "500", "0", "4"}, 3, 1000, 10, 0, 0.0f, 0.0f,
         "{3 false}"},
        {"level 5 is never left upward", {"5", "0", "20", "100", "0", "5"}, 5, 0, 20, 100, 100.0f, 0.0f, ""},
        {"level 5 demotes to 4", {"5", "0", "20", "100", "6", "5"}, 4, 2000, 15, 1000, 1000.0f, 0.0f, "{4 false}"},
        {"a score between -1 and 0 is 0", {"2", "500", "5", "0.5", "0.15", "2"}, 2, 500, 5, 0, 0.5f, 0.15f, ""},
    };
    fs::create_directories(dataDir());
    rwDataServer* s = make();
    s->setUser("fay");
    for (const Case& c : cases) {
        const auto& v = c.profile;
        writeFile(profileFile("fay"), profileText({"0", "100", v[0], v[1], v[2], v[3], v[4], "0", "0", v[5]}));
        s->loadProfile();
        levels();
        // A tick at speed 0 adds no credit, so the result depends on the file alone.
        drive(s, 1, 0.0f);
        rwDataServer::Profile p = s->getProfile();
        EXPECT_EQ(p.skillLevel, c.level) << c.what;
        EXPECT_EQ(p.levelGoal, c.goal) << c.what;
        EXPECT_EQ(p.levelDifficulty, c.difficulty) << c.what;
        EXPECT_EQ(p.score, c.score) << c.what;
        EXPECT_FLOAT_EQ(p.drivingCredit, c.credit) << c.what;
        EXPECT_FLOAT_EQ(p.crashPenalty, c.penalty) << c.what;
        EXPECT_EQ(levels(), c.announced) << c.what;
    }
}

TEST_F(RwDataTest, DrivingEarnsCreditByDifficulty) {
    fs::create_directories(dataDir());
    writeFile(profileFile("gil"), profileText({"0", "100", "3", "1000", "10", "0", "0", "0", "0", "3"}));
    rwDataServer* s = make();
    s->setUser("gil");
    s->loadProfile();
    // 100 feet earn 10 times the difficulty driven at, or 2 at difficulty 0; difficulty 5 below
    // adds 50. The level's own difficulty, 10 in this profile, weighs penalties and plays no part
    // here.
    drive(s, 1000, 10.0f, 0);  // 100 feet at difficulty 0
    EXPECT_NEAR(s->getProfile().drivingCredit, 2.0f, 1e-3);
    drive(s, 1000, -10.0f, 5);  // backwards counts too
    EXPECT_NEAR(s->getProfile().drivingCredit, 52.0f, 1e-3);
    EXPECT_EQ(s->getProfile().score, (int)s->getProfile().drivingCredit);
    EXPECT_NEAR(s->getSession().distance, 200.0, 1e-6);

    // Crash rate: collisions per 100 feet of the session.
    s->startLog();
    // startLog begins a new session, so the 200 feet driven before do not count: one collision in
    // 50 feet is a rate of 2. Over all 250 feet it would be 0.4.
    drive(s, 500, 10.0f);
    s->logNetCollision(1.0f, 0.0f, matrix44());
    drive(s, 1, 0.0f);
    EXPECT_FLOAT_EQ(s->getSession().crashRate, 2.0f);
}

// Switches the process's numbers to a locale with a decimal comma (made
// here with localedef, so no installed locale is needed) and back to "C".
class CommaLocale {
public:
    explicit CommaLocale(const fs::path& dir) {
        writeFile(dir / "comma.src",
                  "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n");
        std::string cmd = "localedef -c -i '" + (dir / "comma.src").string() + "' -f ANSI_X3.4-1968 '" +
                          (dir / "xx_XX.ascii").string() + "' >/dev/null 2>&1";
        // This catches only a shell that could not be started. If localedef itself fails,
        // setlocale finds no locale below, and active stays false.
        if (system(cmd.c_str()) == -1) return;
        setenv("LOCPATH", dir.c_str(), 1);
        if (!setlocale(LC_NUMERIC, "xx_XX.ascii")) return;
        char buf[16];
        snprintf(buf, sizeof(buf), "%2.2f", 1.5);
        // The locale counts as active only if printf really writes a comma, so the test using it
        // cannot pass without having tried one.
        active = std::string(buf) == "1,50";
    }
    ~CommaLocale() {
        setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
    bool active = false;
};

TEST_F(RwDataTest, NumbersUseADecimalPointWhateverTheLocale) {
    TempDir loc("locale");
    // Declared after the directory, so it is destroyed first and the process is back in the "C"
    // locale before the locale's files are deleted.
    CommaLocale comma(loc.path);
    if (!comma.active) GTEST_SKIP() << "no locale with a decimal comma could be made";

    fs::create_directories(dataDir());
    writeFile(profileFile("ida"), profileText({"0", "100", "1", "200", "1", "12.35", "0.5", "10.25", "0", "1"}));
    rwDataServer* s = make();
    s->setUser("ida");
    s->loadProfile();
    EXPECT_FLOAT_EQ(s->getProfile().drivingCredit, 12.35f);
    EXPECT_FLOAT_EQ(s->getProfile().crashPenalty, 0.5f);
    EXPECT_FLOAT_EQ(s->getProfile().totalDistance, 10.25f);
    s->setAvatarSpeed(4.5f);
    s->startLog();
    drive(s, 1000, 5.0f);  // 50 feet at difficulty 0: credit + 1
    s->setMapCollisionInitialValues(COL_FRONT, 0, 1.5f, 0.25f, at(2.5f, -1.75f));
    // The collision lasts from its initial values to logMapCollision, so moving the clock in
    // between gives the duration of 2.00. These two seconds are also the whole session, hence the
    // average speed of 50 / 2 = 25.00.
    clock.advance(2000);
    s->logMapCollision();
    drive(s, 1, 0.0f);
    EXPECT_TRUE(s->saveProfile());
    s->endLog();

    std::string log = readFile(dataDir() / "rollway_ida_24-03-05_14-07-09_250.xml");
    for (const char* line : {"  <avatar_center>-0.75</avatar_center>\n", "  <avatar_speed>4.50</avatar_speed>\n",
                             "    <duration>2.00</duration>\n", "    <linear_velocity>1.50</linear_velocity>\n",
                             "    <x_position>2.50</x_position>\n", "    <z_position>-1.75</z_position>\n",
                             "  <distance_traveled>50.00</distance_traveled>\n", "  <average_speed>25.00</average_speed>\n",
                             "  <crash_rate_per_100_feet>2.00000</crash_rate_per_100_feet>\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // The log is expected to hold no comma at all, so this finds a localized number in any field,
    // including those not listed above.
    EXPECT_EQ(log.find(','), std::string::npos) << log;
    std::string profile = readFile(profileFile("ida"));
    EXPECT_NE(profile.find("Driving_Credit=\t13.35\nCrash_Penalty=\t3.50\nTotal_Dist_Traveled=\t60.25\n"),
              std::string::npos)
        << profile;
    EXPECT_NE(log.find("    Driving_Credit=\t13.35\n"), std::string::npos) << log;
}

TEST_F(RwDataTest, ALevelChangeWithoutTheWorldsProcedureIsHarmless) {
    // Renaming to an empty name deletes a Tcl command. It has to happen before the server is made,
    // because making it already changes the level.
    run("rename skill::set_level {}");
    rwDataServer* s = make();  // promotes to level 1 at once
    EXPECT_EQ(s->getLevel(), 1);
    s->setUser("hal");
    s->loadProfile();
    // This user has no profile, so loading returns the level to 0 and the tick below changes it
    // again, this time with script errors made fatal.
    EXPECT_EQ(s->getLevel(), 0);
    script->SetFailOnError(true);  // a failing line would end the test program
    drive(s, 1, 0.0f);
    EXPECT_EQ(s->getLevel(), 1);
}

}  // namespace
