// Session logs byte for byte: the Rollway session log with map, network and
// portal records and its closing statistics, the performance-test log, and
// what is (not) written for "guest", refused names and failed files.

#include <atomic>
#include <thread>

#include "rwdatatest.h"

using namespace rwtest;

namespace {

// Expected text of the first test's log, and its figures follow from that test's input: 50 feet in
// 125 s give 0.40, and 4 collisions over 50 feet give 8 per 100 feet. Linear severity is the mean
// of 2.00 x 1.50 s and 3.00 x 0 s, so 1.50; the total severity 4.00 is the sum of the three means
// 1.50, 0.50 and 2.00. Crash_Penalty adds 3.00 and 0.50 from the map collisions and 3 x 2.00 from
// the network one, giving 9.50.
const char* const kSessionLog =
    "<data version=\"1\" app=\"rollway 2.1\">\n"
    "  <state>Quessia</state>\n"
    "  <organization>QEN 100%d</organization>\n"
    "  <qen_id>P-17</qen_id>\n"
    "  <user>anna</user>\n"
    "  <world>yard</world>\n"
    "  <date>\n"
    "    <time>02:07:09PM</time>\n"
    "    <day>5</day>\n"
    "    <month>3</month>\n"
    "    <year>2024</year>\n"
    "  </date>\n"
    "  <avatar_center>-0.75</avatar_center>\n"
    "  <avatar_speed>4.50</avatar_speed>\n"
    "  <level>0</level>\n"
    "  <collision>\n"
    "    <type>Head-On</type>\n"
    "    <chair_impact>Left-Front</chair_impact>\n"
    "    <dynamic>Linear</dynamic>\n"
    "    <duration>1.50</duration>\n"
    "    <linear_velocity>2.00</linear_velocity>\n"
    "    <angular_velocity>6.00</angular_velocity>\n"
    "    <x_position>12.50</x_position>\n"
    "    <z_position>-3.25</z_position>\n"
    "  </collision>\n"
    "  <collision>\n"
    "    <type>Frame</type>\n"
    "    <chair_impact>Left    </chair_impact>\n"
    "    <dynamic>Angular</dynamic>\n"
    "    <duration>0.50</duration>\n"
    "    <linear_velocity>1.00</linear_velocity>\n"
    "    <angular_velocity>12.00</angular_velocity>\n"
    "    <x_position>-4.00</x_position>\n"
    "    <z_position>7.50</z_position>\n"
    "  </collision>\n"
    "  <collision>\n"
    "    <type>Network</type>\n"
    "    <chair_impact>Rear</chair_impact>\n"
    "    <linear_velocity>-2.00</linear_velocity>\n"
    "    <angular_velocity>0.25</angular_velocity>\n"
    "    <x_position>1.00</x_position>\n"
    "    <z_position>2.00</z_position>\n"
    "  </collision>\n"
    "  <portal>park</portal>\n"
    "  <collision>\n"
    "    <type>Frame</type>\n"
    "    <chair_impact>Right-Rear</chair_impact>\n"
    "    <dynamic>Linear</dynamic>\n"
    "    <duration>0.00</duration>\n"
    "    <linear_velocity>3.00</linear_velocity>\n"
    "    <angular_velocity>0.00</angular_velocity>\n"
    "    <x_position>0.00</x_position>\n"
    "    <z_position>-1.00</z_position>\n"
    "  </collision>\n"
    "  <elapsed_time>00:02:05</elapsed_time>\n"
    "  <distance_traveled>50.00</distance_traveled>\n"
    "  <average_speed>0.40</average_speed>\n"
    "  <num_collisions>\n"
    "    <linear>2</linear>\n"
    "    <angular>1</angular>\n"
    "    <network>1</network>\n"
    "    <total>4</total>\n"
    "  </num_collisions>\n"
    "  <crash_rate_per_100_feet>8.00000</crash_rate_per_100_feet>\n"
    "  <crash_severity>\n"
    "    <linear>1.50</linear>\n"
    "    <angular>0.50</angular>\n"
    "    <network>2.00</network>\n"
    "    <total>4.00</total>\n"
    "  </crash_severity>\n"
    "  <profile>\n"
    "    Time_Total=\t125\n"
    "    Time_Until_Perftest=\t1675\n"
    "    Skill_Level=\t1\n"
    "    Level_Goal=\t200\n"
    "    Level_Difficulty=\t1\n"
    "    Driving_Credit=\t1.00\n"
    "    Crash_Penalty=\t9.50\n"
    "    Total_Dist_Traveled=\t50.00\n"
    "    Total_Num_Crashes=\t4\n"
    "    Highest_Skill_Level=\t1\n"
    "  </profile>\n"
    "</data>\n";

// Plays one whole session on the manual clock and compares the file byte for byte, so a change to
// a format, a rounding or the order of records shows up here. The steps must stay in this order,
// because the clock's position at each call decides the durations and the elapsed time.
TEST_F(RwDataTest, SessionLogWithCollisionsPortalAndStatistics) {
    rwDataServer* s = make();
    EXPECT_EQ(levels(), "{1 true}");  // a new server starts at level 1
    // The percent sign in the organization has to reach the log as plain text; if the value were
    // used as a format string, "%d" would be replaced.
    s->setIdentity("Quessia", "QEN 100%d", "P-17");
    run("/sys/servers/data.setuser anna");
    s->loadProfile();
    s->setWorld("yard");
    run("/sys/servers/data.setavspeed 4.5");
    EXPECT_EQ(run("/sys/servers/data.getavcenter"), "-0.75");
    run("/sys/servers/data.startlog");

    // One tick counts as 0.01 s, so 1000 ticks at 5 feet per second make 1000 x 0.01 x 5 = 50
    // feet. The ticks do not move the manual clock; elapsed time comes from the advance calls
    // alone.
    drive(s, 1000, 5.0f);  // 50 feet
    clock.advance(40000);
    // Marks the start of the contact. The clock is moved between this call and logMapCollision,
    // and that gap of 1500 ms becomes the duration 1.50. The 6.0 angular velocity is below 12 x
    // 2.0, so the record says Linear.
    s->setMapCollisionInitialValues(COL_LEFT_FRONT, 1, 2.0f, 6.0f, at(12.5f, -3.25f));
    clock.advance(1500);
    s->logMapCollision();
    s->setMapCollisionInitialValues(COL_LEFT, 0, 1.0f, 12.0f, at(-4.0f, 7.5f));  // 12 is not below 12 x 1
    clock.advance(500);
    s->logMapCollision();
    // The side hit in a network collision is set apart from the collision itself and must be in
    // place before logNetCollision, which has no parameter for it.
    s->setNetCollisionAvatarLocation("Rear");
    s->logNetCollision(-2.0f, 0.25f, at(1.0f, 2.0f));
    s->setNetCollisionAvatarLocation("");
    // Going through a portal writes a record and also changes the current world, while the world
    // in the log's header stays "yard".
    s->logPortal("park");
    EXPECT_EQ(s->getWorld(), "park");
    // The clock does not move before the next call, so this collision has duration 0.00. It still
    // counts as the second linear one and pulls the linear mean down to 1.50. Type 7 comes out as
    // "Frame".
    s->setMapCollisionInitialValues(COL_RIGHT_REAR, 7, 3.0f, 0.0f, at(0.0f, -1.0f));
    s->logMapCollision();
    clock.advance(83000);  // 125 s in all

    // The profile is saved while the session is still open, and the log's profile block written
    // afterwards must show the 50 feet and 125 s once, not added a second time.
    EXPECT_TRUE(s->saveProfile());
    run("/sys/servers/data.endlog");
    // A second endlog has to be harmless: the comparison below would fail if it appended closing
    // statistics again.
    run("/sys/servers/data.endlog");
    // The listing proves that exactly one log and one profile were made. The log's name carries
    // the user, the start time and its milliseconds (250), not the time of the end.
    EXPECT_EQ(listDir(dataDir()),
              (std::vector<std::string>{"rollway_anna_24-03-05_14-07-09_250.xml", "rollway_profile_anna.cfg"}));
    EXPECT_EQ(readFile(dataDir() / "rollway_anna_24-03-05_14-07-09_250.xml"), kSessionLog);
}

// Covers the divisions that would have no sensible divisor: no whole second for the average speed
// and no collisions for the rates. Those elements are left out rather than written as zero.
TEST_F(RwDataTest, ShortSessionWithoutCollisionsHasNoAverageAndNoCollisionStatistics) {
    rwDataServer* s = make();
    s->setUser("ben");
    s->setWorld("ramp");
    s->startLog();
    drive(s, 10, 1.0f);
    clock.advance(700);  // 14:07:09.950: not one whole second
    s->endLog();
    std::string log = readFile(dataDir() / "rollway_ben_24-03-05_14-07-09_250.xml");
    // Matching these lines as one block shows that nothing stands between them. The distance is 10
    // ticks x 0.01 s x 1 foot per second = 0.10, and the profile block is empty because this test
    // neither loads nor saves a profile.
    EXPECT_NE(log.find("  <elapsed_time>00:00:00</elapsed_time>\n"
                       "  <distance_traveled>0.10</distance_traveled>\n"
                       "  <profile>\n"
                       "  </profile>\n"
                       "</data>\n"),
              std::string::npos)
        << log;
    // Searches the whole log, since the block above would not notice such an element placed
    // earlier.
    for (const char* absent : {"average_speed", "num_collisions", "crash_rate_per_100_feet", "crash_severity"})
        EXPECT_EQ(log.find(absent), std::string::npos) << absent;
}

// Checks how numbers become words in a map collision's record. Locations 1 to 4 are corners and
// take their kind from the type; 5 to 8 are sides and give "Frame" whatever the type; 0 and 9 lie
// outside and give "---".
TEST_F(RwDataTest, ChairImpactAndDynamicOfMapCollisions) {
    rwDataServer* s = make();
    s->setUser("cara");
    s->startLog();
    struct Case { int location, type; float lin, ang; const char* impact; const char* kind; const char* dynamic; };
    // The velocities probe the limit between Linear and Angular, which compares magnitudes: 11.9
    // is below 12 x 1 and stays Linear, 12.0 is not and turns Angular. With -1.0 and -12.5 the
    // signs drop out, and 0 against 0 is Angular because 0 is not below 0. The trailing spaces in
    // the side names are part of the log format.
    const Case cases[] = {
        {1, 0, 1.0f, 0.0f, "Left-Front", "Corner", "Linear"},
        {2, 1, 1.0f, 0.0f, "Right-Front", "Head-On", "Linear"},
        {3, 2, 1.0f, 0.0f, "Left-Rear", "Glance", "Linear"},
        {4, 3, 1.0f, 0.0f, "Right-Rear", "Corner", "Linear"},
        {4, -1, 1.0f, 0.0f, "Right-Rear", "Frame", "Linear"},
        {5, 1, 1.0f, 11.9f, "Front    ", "Frame", "Linear"},
        {6, 1, 1.0f, 12.0f, "Rear    ", "Frame", "Angular"},
        {7, 0, -1.0f, -12.5f, "Left    ", "Frame", "Angular"},
        {8, 0, 0.0f, 0.0f, "Right    ", "Frame", "Angular"},
        {0, 1, 1.0f, 0.0f, "---", "Frame", "Linear"},
        {9, 1, 1.0f, 0.0f, "---", "Frame", "Linear"},
    };
    for (const Case& c : cases) {
        // The cast lets the table pass 0 and 9, which stand for locations without a name.
        s->setMapCollisionInitialValues((colLocationEnum)c.location, c.type, c.lin, c.ang, matrix44());
        s->logMapCollision();
    }
    s->endLog();
    std::string log = readFile(dataDir() / "rollway_cara_24-03-05_14-07-09_250.xml");
    // Each search starts behind the previous match, so the records must appear in the table's
    // order. It also makes the last two rows, whose expected text is identical, need two separate
    // records.
    size_t pos = 0;
    for (const Case& c : cases) {
        // The compared text stops after the dynamic element; duration, velocities and position are
        // left to the byte-for-byte test.
        std::string record = std::string("    <type>") + c.kind + "</type>\n    <chair_impact>" + c.impact +
                             "</chair_impact>\n    <dynamic>" + c.dynamic + "</dynamic>\n";
        size_t at = log.find(record, pos);
        EXPECT_NE(at, std::string::npos) << record;
        // After a miss the position stays where it was, so the remaining rows are still checked
        // instead of failing along with it.
        if (at != std::string::npos) pos = at + record.size();
    }
}

// Separates what belongs to the session from what belongs to the profile: starting a log zeroes
// the session's counts, but the profile's penalty carries on.
TEST_F(RwDataTest, CollisionsCountAndPenalizeEvenWithoutALog) {
    rwDataServer* s = make();
    s->setUser("dan");
    // No log open: map collisions still count and add to the penalty,
    // network collisions do not count at all.
    s->setMapCollisionInitialValues(COL_FRONT, 0, 2.0f, 0.0f, matrix44());
    // One second at 2 feet per second gives the penalty 2.0 x 1.0 = 2.0 expected below.
    clock.advance(1000);
    s->logMapCollision();
    s->logNetCollision(5.0f, 0.0f, matrix44());
    EXPECT_FLOAT_EQ(s->getProfile().crashPenalty, 2.0f);
    EXPECT_EQ(s->getSession().networkCount, 0);

    // Two network collisions of 2 feet per second: 12 more penalty, average 2.
    s->startLog();
    EXPECT_EQ(s->getSession().linearCount, 0);  // a session starts from zero
    s->logNetCollision(2.0f, 0.0f, matrix44());
    s->logNetCollision(-2.0f, 0.0f, matrix44());
    // Each network collision adds three times its speed, without the sign: 2 + 3 x 2 + 3 x 2 = 14.
    // The leading 2 is the map collision from before the log was opened.
    EXPECT_FLOAT_EQ(s->getProfile().crashPenalty, 14.0f);
    rwDataServer::Session session = s->getSession();
    EXPECT_EQ(session.networkCount, 2);
    EXPECT_EQ(session.collisions, 2);
    // The severity sums magnitudes, (2 + 2) / 2 = 2; with the signs kept, the two collisions would
    // cancel to 0.
    EXPECT_FLOAT_EQ(session.networkSeverity / session.networkCount, 2.0f);
    s->endLog();
}

// Expected performance-test log. Its header differs from the session log's: tab-separated lines
// with tags that are not closed, while the date and collision blocks have the same form. The time
// is 02:07:19, ten seconds after the session began. State and organization are filled although the
// test sets no identity, and the data ID stays empty.
const char* const kPerfLog =
    "<data version=\"1\" app=\"data_perftest 0\">\n"
    "  <AppName>\tRollway\n"
    "  <AppVersion>\t2.1\n"
    "  <DataVersion>\t1.3\n"
    "  <State>  \tQuessia\n"
    "  <Organization>\tQEN\n"
    "  <QEN Data ID>\t\n"
    "  <User>\tben\n"
    "  <World>\tramp\n"
    "  <date>\n"
    "    <time>02:07:19PM</time>\n"
    "    <day>5</day>\n"
    "    <month>3</month>\n"
    "    <year>2024</year>\n"
    "  </date>\n"
    "  <Level>\t1\n"
    "  <ColKey>\tavLocation\ttype\tdynamic\tdur\tlinVel\tangVel\tposX\tposZ\n"
    "  trial 1\tok 5%s\n"
    "  <collision>\n"
    "    <type>Glance</type>\n"
    "    <chair_impact>Right-Front</chair_impact>\n"
    "    <dynamic>Linear</dynamic>\n"
    "    <duration>0.25</duration>\n"
    "    <linear_velocity>1.50</linear_velocity>\n"
    "    <angular_velocity>-3.00</angular_velocity>\n"
    "    <x_position>2.00</x_position>\n"
    "    <z_position>3.00</z_position>\n"
    "  </collision>\n"
    "</data>\n";

// Follows the hand-over between the two logs: starting the test closes the session log and halts
// sampling, and ending it turns sampling on again without reopening the session log.
TEST_F(RwDataTest, PerformanceTestEndsTheSessionLogAndWritesItsOwn) {
    rwDataServer* s = make();
    s->setUser("ben");
    s->setWorld("ramp");
    s->startLog();
    drive(s, 100, 3.0f);
    // Ten seconds separate the two start times, which is why the file names below end in
    // 14-07-09_250 and 14-07-19_250.
    clock.advance(10000);

    run("/sys/servers/data.startperflog");
    EXPECT_FALSE(s->getSession().sampling);
    double before = s->getSession().distance;
    drive(s, 100, 3.0f);  // no distance, credit or score while the test runs
    // An exact comparison is right here: no tick may add anything, so there is no rounding to
    // allow for.
    EXPECT_EQ(s->getSession().distance, before);
    // The doubled backslash leaves "\t" for Tcl, which turns it into a tab inside the quotes. The
    // "%s" must arrive in the file unchanged.
    run("/sys/servers/data.writetoperflog \"trial 1\\tok 5%s\"");
    s->setMapCollisionInitialValues(COL_RIGHT_FRONT, 2, 1.5f, -3.0f, at(2.0f, 3.0f));
    clock.advance(250);
    // With the test running, the collision record goes to the performance log, with the 250 ms
    // since the line before last as its duration.
    s->logMapCollision();
    run("/sys/servers/data.endperflog");
    EXPECT_TRUE(s->getSession().sampling);
    EXPECT_EQ(s->getProfile().timeUntilPerftest, 7200);
    // Must have no effect: the expected text ends at the closing data tag, so a late line would
    // break the comparison.
    s->writeToPerfLog("too late");
    s->endLog();  // the session log was ended by the test: nothing more

    EXPECT_EQ(readFile(dataDir() / "data_perftest_ben_24-03-05_14-07-19_250.xml"), kPerfLog);
    std::string session = readFile(dataDir() / "rollway_ben_24-03-05_14-07-09_250.xml");
    // The session log closes right after its header. The 3 feet driven before the test started
    // bring no statistics or profile block.
    EXPECT_TRUE(session.ends_with("  <level>1</level>\n</data>\n")) << session;
}

// Walks a guest through the calls that write files for other users: session log, profile,
// landmarks and deletion of the server. The folders and the landmark list are made first, so that
// a missing folder cannot be the reason nothing is written.
TEST_F(RwDataTest, GuestWritesNoFileAtAll) {
    fs::create_directories(home.path / "users" / "guest");
    fs::create_directories(home.path / "worlds");
    writeFile(home.path / "worlds" / "landmarks", "yard=gate\n");
    rwDataServer* s = make();
    s->setUser("guest");
    s->loadProfile();
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "guest");
    info->setCurrentWorld("yard");
    s->setWorld("yard");
    s->startLog();
    drive(s, 50, 2.0f);
    s->setMapCollisionInitialValues(COL_FRONT, 0, 2.0f, 0.0f, matrix44());
    clock.advance(1000);
    s->logMapCollision();
    EXPECT_GT(s->getProfile().crashPenalty, 0.0f);  // collisions still count
    info->setFound("gate");
    EXPECT_FALSE(s->isTimeForPerftest());
    EXPECT_EQ(s->getPerftestTime(), 0);
    // For a guest the save reports success although it writes nothing, unlike the refused names
    // below, where it fails.
    EXPECT_TRUE(s->saveProfile());
    s->endLog();
    info->saveLandmarkInfo();
    rwLandmarkInformation::releaseInstance();
    // Deletion is part of the check, so the files are looked for only after the server is gone.
    run("delete /sys/servers/data");
    EXPECT_FALSE(fs::exists(dataDir()));
    EXPECT_EQ(listDir(home.path / "users" / "guest"), std::vector<std::string>{});
}

// The user name becomes part of file names, so a name with a path step, a slash, a leading dot or
// a backslash is turned down. After that the server has no user, and loading, logging and saving
// must cope with it.
TEST_F(RwDataTest, RefusedUserNamesLeaveNoFiles) {
    rwDataServer* s = make();
    for (const char* name : {"../anna", "x/y", ".profile", "a\\b"}) {
        // A new capture for each name keeps a message from the previous round from satisfying this
        // round's checks.
        LogCapture log;
        // The Tcl braces pass the name on untouched; without them the backslash in the last name
        // would be substituted.
        EXPECT_EQ(run(std::string("/sys/servers/data.setuser {") + name + "}"), "false") << name;
        EXPECT_TRUE(log.contains("a user name must be one path component")) << name;
        EXPECT_EQ(run("/sys/servers/data.getuser"), "");
        EXPECT_EQ(s->buildProfileName(), "");
        s->loadProfile();
        EXPECT_TRUE(log.contains("Profile not found, using defaults."));
        s->startLog();
        EXPECT_FALSE(s->saveProfile());
        EXPECT_TRUE(log.contains("Error saving Profile"));
        s->endLog();
    }
    EXPECT_FALSE(fs::exists(dataDir()));
    // Looks at the home folder itself, where a "../anna" resolved from the data folder would land.
    EXPECT_EQ(listDir(home.path), std::vector<std::string>{});
}

TEST_F(RwDataTest, AFailedLogStillStartsAFreshSession) {
    rwDataServer* s = make();
    s->setUser("eve");
    s->startLog();
    drive(s, 100, 10.0f);  // 10 feet
    EXPECT_TRUE(s->saveProfile());
    s->endLog();
    // The data folder is blocked: no log can be made, but the new session
    // must not carry the last one's 10 feet into the profile again.
    fs::rename(dataDir(), home.path / "kept");
    // A plain file under the folder's name makes it impossible to create a log inside it.
    writeFile(dataDir(), "not a folder");
    s->startLog();
    EXPECT_FALSE(s->getLogger()->isLogging());
    EXPECT_EQ(s->getSession().distance, 0.0);
    fs::remove(dataDir());
    fs::rename(home.path / "kept", dataDir());
    EXPECT_TRUE(s->saveProfile());
    // The profile already holds the 10 feet from the first save. Had the failed start kept the old
    // session, this save would bring it to 20.
    EXPECT_FLOAT_EQ(s->getProfile().totalDistance, 10.0f);
}

// Deleting the server is not the same as endLog: records already logged are in the file, but no
// closing statistics, profile or end tag follow.
TEST_F(RwDataTest, DeletingTheServerLeavesTheSessionLogUnfinished) {
    rwDataServer* s = make();
    s->setUser("fay");
    s->startLog();
    s->setMapCollisionInitialValues(COL_REAR, 0, 1.0f, 0.0f, matrix44());
    s->logMapCollision();
    run("delete /sys/servers/data");
    std::string log = readFile(dataDir() / "rollway_fay_24-03-05_14-07-09_250.xml");
    EXPECT_TRUE(log.ends_with("  </collision>\n")) << log;
    for (const char* closing : {"<num_collisions>", "<profile>", "</data>"})
        EXPECT_EQ(log.find(closing), std::string::npos) << closing << "\n" << log;
}

// The tick hooks on the timer thread while the main thread draws labels
// and ends the session (run under ThreadSanitizer too).
TEST_F(RwDataTest, TickHooksAndMainThreadShareTheStatistics) {
    rwDataServer* s = make();
    s->setUser("gil");
    s->startLog();
    std::atomic<bool> done{false};
    std::thread tick([&] {
        for (int i = 0; i < 2000; ++i) {
            // Two thousand ticks of 0.01 s at 4 feet per second add up to the 80 feet checked at
            // the end.
            s->sampleTick(4.0f, 1.0f, matrix44(), 2);
            // True for 0, 100 and so on up to 1900, hence 20 collisions of each kind. The angular
            // velocity 1 is below 12 x 4, so the map collisions count as linear.
            if (i % 100 == 0) {
                s->setMapCollisionInitialValues(COL_FRONT, 0, 4.0f, 1.0f, at(1.0f, 1.0f));
                s->logMapCollision();
                s->setNetCollisionAvatarLocation("Front");
                s->logNetCollision(1.0f, 0.0f, matrix44());
            }
        }
        done = true;
    });
    // Keeps the main thread reading for as long as the tick thread writes; the flag is set after
    // the last tick.
    while (!done) {
        s->renderLabels();
        s->getProfile();
    }
    // The join comes before endLog, so the closing statistics include every collision: 20 + 20 =
    // 40.
    tick.join();
    s->endLog();
    rwDataServer::Session session = s->getSession();
    EXPECT_EQ(session.linearCount, 20);
    EXPECT_EQ(session.networkCount, 20);
    // The distance is a sum of 2000 small steps, so a tiny rounding error is allowed.
    EXPECT_NEAR(session.distance, 80.0, 1e-6);
    std::string log = readFile(dataDir() / "rollway_gil_24-03-05_14-07-09_250.xml");
    EXPECT_NE(log.find("    <total>40</total>\n"), std::string::npos);
}

}  // namespace
