// Recall Atoll's data server: the end rules of train and probe trials, the
// quadrant shares, the heading and the compass, the prompt, and the log
// byte for byte.

#include <cmath>

#include "kernel/nenv.h"
#include "scene/n3dnode.h"
#include "tarvel_heading.h"
#include "tarvel_memory_dataserver.h"
#include "tarveltest.h"
#include "time/nchannelserver.h"

using namespace tarveltest;

namespace {

const char* const kStop = "/observer.stop";
const char* const kCompass = "/usr/share/scene/avmodel/compass.setactive true";

// Drives the server by calling sampleTick directly, so tests choose the exact number of ticks and
// no timer is involved. The pointer and the script path /sys/servers/data reach the same object,
// and tests mix both. Tests that never call setTrainMode rely on a new server being in train mode.
class MemoryTest : public TarvelTest {
protected:
    // The base SetUp has to come first: it provides the kernel that make() creates the server in.
    // The user name shows up later in the expected log file name.
    void SetUp() override {
        TarvelTest::SetUp();
        server = make<Tarvel_Memory_DataServer>("Tarvel_Memory_Data");
        server->setUser("anna");
    }
    // Feeds n identical ticks. Unless a test passes a body, the chair stays at the origin facing
    // north, so distance comes from lin alone and not from a change of position.
    void ticks(int n, float lin, float ang = 0.0f, const matrix44& body = chairAt(0, 0)) {
        for (int i = 0; i < n; ++i) server->sampleTick(lin, ang, body, 0);
    }
    Tarvel_Memory_DataServer* server = nullptr;
};

// The vector is the chair's z axis, which points out of its back: facing east gives (-1, 0, 0) and
// reads 90. The closing loop negates deg because chairAt turns the other way, with -90 facing
// east.
TEST(TarvelHeading, ReadsTheBackAxisAsACompassBearing) {
    struct Case {
        vector3 v;
        float degrees;
    } cases[] = {
        {{0, 0, 1}, 0.0f},                   // facing north
        {{-1, 0, 0}, 90.0f},                 // east
        {{0, 0, -1}, 180.0f},                // south
        {{1, 0, 0}, 270.0f},                 // west
        {{-0.70710678f, 0, 0.70710678f}, 45.0f},
        {{0.70710678f, 0, -0.70710678f}, 225.0f},
        {{0.0005f, 0, 1}, 0.0f},             // below 0.001: the first branch
        {{0, 0, 3}, 0.0f},                   // z clamped to 1
        {{0.5f, 0, -7}, 180.0f},             // clamped on the second branch
        {{0.5f, 0, 7}, 360.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tarvelHeading(c.v), c.degrees, 0.01f) << c.v.x << " " << c.v.z;
    // Every facing of a real chair reads as its bearing.
    for (int deg = 0; deg < 360; deg += 15)
        EXPECT_NEAR(tarvelHeading(chairAt(0, 0, (float)-deg).z_component()), (float)deg, 0.01f) << deg;
}

TEST_F(MemoryTest, StandingStillOnTheTargetFor301TicksEndsATrainTrial) {
    server->startLog("data_memory_hidden_1", 1, 1);
    server->setOnTarget(true);
    // The counter reaches 300 here, which is not yet above the limit, so neither the end nor a
    // stop line may appear.
    ticks(300, 0.5f, 4.0f);  // at the limits of still: they count
    EXPECT_FALSE(server->getSessionEnded());
    EXPECT_EQ(server->getTrial().onTargetTicks, 300);
    EXPECT_TRUE(calls().empty());
    ticks(1, 0.0f);
    EXPECT_TRUE(server->getSessionEnded());
    EXPECT_EQ(calls(), std::vector<std::string>{kStop});
    // The same answer has to come back through the script command.
    EXPECT_EQ(run("/sys/servers/data.getsessionended"), "true");
}

TEST_F(MemoryTest, OneFasterTickOrLeavingTheTargetRestartsTheCount) {
    server->startLog("data_memory_hidden_1", 1, 1);
    server->setOnTarget(true);
    struct Move {
        float lin, ang;
    } fast[] = {{0.51f, 0}, {-0.6f, 0}, {0, 4.5f}, {0, -5.0f}};
    // Each round starts with 250 still ticks. If one of the moves failed to restart the count, the
    // next round would pass 300 and end the trial early. Both signs are tried because the server
    // compares absolute values.
    for (const Move& m : fast) {
        ticks(250, 0.0f);
        ticks(1, m.lin, m.ang);
        EXPECT_EQ(server->getTrial().onTargetTicks, 0) << m.lin << " " << m.ang;
    }
    run("/sys/servers/data.setontarget false");
    // Longer than the limit on purpose: still ticks off the target must not count, nor be credited
    // once the flag returns.
    ticks(400, 0.0f);
    run("/sys/servers/data.setontarget true");
    ticks(300, 0.0f);
    // By now 1704 ticks have run, so the empty call list below also shows that the default train
    // time was not exceeded.
    EXPECT_FALSE(server->getSessionEnded());
    EXPECT_TRUE(calls().empty());
    ticks(1, 0.0f);
    EXPECT_TRUE(server->getSessionEnded());
}

TEST_F(MemoryTest, AProbeTrialEndsAfterProbeTimePlusOneTickWithTheCompassShown) {
    server->setTrainMode(false);
    server->startLog("data_memory_probe_3", 1, 3);
    server->setOnTarget(true);  // the target does not end a probe
    // The default probe time is 3000 ticks, or 30 s. The chair stands still on the target
    // throughout, which would have ended a train trial at tick 301.
    ticks(3000, 0.0f);
    EXPECT_FALSE(server->getSessionEnded());
    EXPECT_TRUE(calls().empty());
    ticks(1, 0.0f);
    EXPECT_TRUE(server->getSessionEnded());
    // The order matters: the compass is shown before the stop is asked for.
    EXPECT_EQ(calls(), (std::vector<std::string>{kCompass, kStop}));

    // A probe time set by script.
    server->startLog("data_memory_probe_3", 2, 3);
    // Two seconds become 200 ticks, so the 201st ends the trial.
    run("/sys/servers/data.setprobetime 2");
    ticks(200, 0.0f);
    EXPECT_FALSE(server->getSessionEnded());
    ticks(1, 0.0f);
    EXPECT_TRUE(server->getSessionEnded());
}

// The stop goes through the script server's queue: the main loop ends a
// few ticks after the trial did.  Those ticks belong to no trial: the stop
// is asked for once, and the time, the distance, the quadrants and the
// samples end where the trial ended.
TEST_F(MemoryTest, TheTicksUntilTheLoopHasStoppedCountNothing) {
    // The summaries follow from the tick counts: 301 ticks log 3.01 s and, less the three still
    // seconds, a latency of 0.01; 101 ticks log 1.01 s. Quadrant 3 has 100% in both.
    struct Case {
        const char* name;
        bool train;
        int ticksToEnd;
        std::vector<std::string> endCalls;
        const char* summary;
    } cases[] = {
        {"train, still on the target", true, 301, {kStop},
         "  <Distance_Traveled>\t0.00\n"
         "  <Trial_Time>\t3.01\n"
         "  <Target_Aquired>\n"
         "  <Latency>\t0.01\n"
         "  <Quad1_Time>\t0.00%\n"
         "  <Quad2_Time>\t0.00%\n"
         "  <Quad3_Time>\t100.00%\n"},
        {"probe, its time over", false, 101, {kCompass, kStop},
         "  <Distance_Traveled>\t0.00\n"
         "  <Trial_Time>\t1.01\n"
         "  <Quad1_Time>\t0.00%\n"
         "  <Quad2_Time>\t0.00%\n"
         "  <Quad3_Time>\t100.00%\n"},
    };
    // One second, or 100 ticks, for both cases. In the train case it merely limits the quadrant
    // count, as the probe time does not end such a trial.
    run("/sys/servers/data.setprobetime 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setTrainMode(c.train);
        server->startLog("data_memory_x_1", 1, 1);
        server->setOnTarget(true);
        server->setQuadrant(3);
        ticks(c.ticksToEnd, 0.0f);
        ASSERT_TRUE(server->getSessionEnded());
        EXPECT_EQ(calls(), c.endCalls);
        // The loop is still running: the chair rolls on in another quadrant.
        server->setQuadrant(1);
        // If these ticks counted, the distance would read 0.21 instead of 0.00 and trialTicks
        // would be 7 too high.
        ticks(7, 3.0f);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(server->getTrial().trialTicks, c.ticksToEnd);
        server->endLog();
        const std::string log = onlyLog();
        EXPECT_NE(log.find(c.summary), std::string::npos) << log;
        // onlyLog expects a single file, so the folder is emptied before the next case.
        fs::remove_all(home.path / "data");
    }
}

TEST_F(MemoryTest, AfterTheTrainTimeTheCompassIsShownAndTheTrialGoesOn) {
    run("/sys/servers/data.settraintime 1");
    server->startLog("data_memory_visible_2", 1, 2);
    // One second of train time is 100 ticks, and the limit itself is still within it. Each of the
    // three ticks after that sends the compass line once more.
    ticks(100, 1.0f);
    EXPECT_TRUE(calls().empty());
    ticks(3, 1.0f);
    EXPECT_EQ(calls(), (std::vector<std::string>{kCompass, kCompass, kCompass}));
    EXPECT_FALSE(server->getSessionEnded());
}

// Runs in train mode, which shows that the probe time limits the quadrant count there as well. The
// shares are parts of the counted ticks and not of the trial: 100, 200, 50 and 150 of 500 give 20,
// 40, 10 and 30%.
TEST_F(MemoryTest, QuadrantSharesCoverTheFirstProbeTimeTicks) {
    struct Case {
        std::vector<std::pair<int, int>> stays;  // quadrant, ticks
        const char* shares[4];
    } cases[] = {
        {{{1, 100}, {2, 200}, {3, 50}, {4, 150}}, {"20.00", "40.00", "10.00", "30.00"}},
        {{{1, 1}, {2, 1}, {3, 1}}, {"33.33", "33.33", "33.33", "0.00"}},
        // Not in a quadrant (0, or a value out of range): counts nowhere.
        {{{0, 500}, {7, 20}}, {"0.00", "0.00", "0.00", "0.00"}},
        // Only the first 3000 ticks count.
        {{{2, 3000}, {4, 1000}}, {"0.00", "100.00", "0.00", "0.00"}},
    };
    int session = 0;
    for (const Case& c : cases) {
        server->startLog("data_memory_probe_1", ++session, 1);
        // The file name carries the time, so moving the clock gives the next session a log of its
        // own; names.back() is taken as the latest.
        clock.advance(1000);
        for (auto [q, n] : c.stays) {
            server->setQuadrant(q);
            ticks(n, 0.0f);
        }
        auto trial = server->getTrial();
        server->endLog();
        // endLog clears the quadrant but not the counts, which stay until the next startLog.
        EXPECT_EQ(server->getTrial().quadrant, 0);  // the next trial starts outside
        std::vector<std::string> names = logNames();
        std::string log = readFile((home.path / "data" / names.back()).string());
        for (int i = 0; i < 4; ++i) {
            std::string line = hxFormat("<Quad%i_Time>\t%s%%\n", i + 1, c.shares[i]);
            EXPECT_NE(log.find(line), std::string::npos) << line << log;
        }
        // The engine variable is refreshed on each tick of a running trial, so it must equal the
        // count of the last one.
        EXPECT_EQ(hxFormat("%i", trial.quadrantTicks[0]), run("/sys/var/tmp_q1.geti"));
    }
}

TEST_F(MemoryTest, TheCompassComparesTheChairsBearingWithTheBearingToTheTarget) {
    server->startLog("data_memory_visible_1", 1, 1);
    run("/sys/servers/data.setwaypt 0 -20");  // the target due north
    // Made after the data server, so this also checks that the server finds the channel server
    // when it first needs it.
    auto* channels = static_cast<nChannelServer*>(kernel->New("nchannelserver", "/sys/servers/channel"));
    struct Case {
        float x, z, ry;
        float compass;
    } cases[] = {
        {0, 0, 0, 180.0f},     // facing the target
        {0, 0, 180, 0.0f},     // back to it
        {0, 0, -90, 270.0f},   // facing east, the target on the left
        {0, 0, 90, 90.0f},     // facing west
        {20, -20, 0, 270.0f},  // the target due west, facing north
        {0, -20, 0, 180.0f},   // on the target: the look-at keeps its own axes
    };
    for (const Case& c : cases) {
        ticks(1, 0.0f, 0.0f, chairAt(c.x, c.z, c.ry));
        const float got = server->getTrial().compass;
        // Compares angles around the circle: 359.99 against an expected 0 gives 899.99, then
        // 179.99 after fmod, and finally -0.01 rather than almost a full turn.
        const float off = std::fmod(got - c.compass + 540.0f, 360.0f) - 180.0f;
        EXPECT_NEAR(off, 0.0f, 0.05f) << got << " at " << c.x << " " << c.z << " " << c.ry;
        // One tick has to deliver the same angle in three places: the trial copy, the engine
        // variable and the animation channel.
        EXPECT_NEAR(std::stof(run("/sys/var/tmp_head.getf")), got, 0.01f);
        EXPECT_NEAR(channels->GetChannel1f(channels->GenChannel("compass")), got, 0.01f);
    }
}

TEST_F(MemoryTest, StartLogTakesTheWaypointFromTheTargetNode) {
    // The node has to exist before startLog, which is where the server reads its position.
    auto* target = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/local/scene/target"));
    target->Txyz(14.0f, 0.5f, -14.0f);
    server->startLog("data_memory_visible_1", 1, 1);
    vector3 w = server->getWaypt();
    EXPECT_FLOAT_EQ(w.x, 14.0f);
    EXPECT_FLOAT_EQ(w.y, 0.5f);
    EXPECT_FLOAT_EQ(w.z, -14.0f);
    // The script's waypoint keeps y.
    run("/sys/servers/data.setwaypt 3 4");
    // setwaypt takes x and z, so the height read from the node is still there.
    w = server->getWaypt();
    EXPECT_FLOAT_EQ(w.x, 3.0f);
    EXPECT_FLOAT_EQ(w.y, 0.5f);
    EXPECT_FLOAT_EQ(w.z, 4.0f);
}

TEST_F(MemoryTest, ThePromptGoesAtTheFirstForwardDriveOrTurnAfter300Ticks) {
    // The countdown runs only while this object exists.
    kernel->New("nroot", "/usr/share/gui/gui_prompt/widget");
    server->startLog("data_memory_visible_1", 1, 1);
    // Driving and turning well above the 0.1 thresholds must not hide the prompt while the
    // countdown runs from 300 to 0.
    ticks(300, 2.0f, 10.0f);
    EXPECT_TRUE(calls().empty());
    // Backward and turning the other way do not count.
    ticks(5, -2.0f, -10.0f);
    EXPECT_TRUE(calls().empty());
    // A turn alone is enough: 0.2 is above 0.1 although the chair does not drive.
    ticks(1, 0.0f, 0.2f);
    EXPECT_EQ(calls(), std::vector<std::string>{"/usr/share/gui/gui_prompt/widget.hide"});
    ticks(50, 2.0f);
    EXPECT_TRUE(calls().empty());
    // Once per object: a new trial does not bring the prompt back.
    server->startLog("data_memory_visible_1", 2, 1);
    ticks(400, 2.0f);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(server->getTrial().promptCountdown, -1);
}

// Needs no startLog, as the countdown belongs to the object. The 400 ticks without the window use
// up nothing, so the full 300 still have to pass once it appears.
TEST_F(MemoryTest, WithoutAPromptWindowTheCountdownWaits) {
    ticks(400, 2.0f);
    EXPECT_EQ(server->getTrial().promptCountdown, 300);
    kernel->New("nroot", "/usr/share/gui/gui_prompt/widget");
    ticks(300, 2.0f);
    EXPECT_TRUE(calls().empty());
    ticks(1, 2.0f);
    EXPECT_EQ(calls().size(), 1u);
}

// Builds the expected sample lines, one for each 50 ticks or half second. fromTick has to be a
// multiple of 50, and rest holds the remaining columns, which are constant while the speed and
// body do not change.
std::string samples(int fromTick, int toTick, const char* rest) {
    std::string s;
    for (int t = fromTick; t <= toTick; t += 50) s += "  <Sample>\t" + tarvelTickTime(t) + "\t" + rest + "\n";
    return s;
}

// The fixed clock of the fixture stands at 14:07:09, logged in twelve-hour form. The app attribute
// joins the prefix given to startLog and the version.
const char* const kHead =
    "<data version=\"1\" app=\"data_memory_hidden_4 1.7\">\n"
    "  <date>\n"
    "    <time>02:07:09PM</time>\n"
    "    <day>5</day>\n"
    "    <month>3</month>\n"
    "    <year>2024</year>\n"
    "  </date>\n";

// Compares the whole file, so a change in the order, spacing or rounding of the log fails here.
// 200 ticks at 2.0 make a distance of 4.00; 501 ticks make 5.01 s and a latency of 2.01; the
// quadrants hold 200 and 301 of 501 ticks.
TEST_F(MemoryTest, ATrainTrialThatEndsOnTheTargetLogsItsLatency) {
    server->startLog("data_memory_hidden_4", 2, 4);
    // 2 s driving east in quadrant 1, then 3.01 s still on the target in
    // quadrant 2.
    server->setQuadrant(1);
    ticks(200, 2.0f, 0.0f, chairAt(12.5f, -3.25f, -90));
    server->setQuadrant(2);
    server->setOnTarget(true);
    ticks(301, 0.0f, 0.0f, chairAt(12.5f, -3.25f, -90));
    ASSERT_TRUE(server->getSessionEnded());
    server->endLog();
    const std::string expected = std::string(kHead) +
                                 "  <SessionIndex>\t2\n"
                                 "  <Target>\t4\n"
                                 "  <Sample_Key>\tTime\tVel\tX Pos\tZ Pos\tHeading\n" +
                                 samples(50, 200, "2.00\t12.50\t-3.25\t90.00") +
                                 samples(250, 500, "0.00\t12.50\t-3.25\t90.00") +
                                 "  <User_Logout>\n"
                                 "  <Distance_Traveled>\t4.00\n"
                                 "  <Trial_Time>\t5.01\n"
                                 "  <Target_Aquired>\n"
                                 "  <Latency>\t2.01\n"
                                 "  <Quad1_Time>\t39.92%\n"
                                 "  <Quad2_Time>\t60.08%\n"
                                 "  <Quad3_Time>\t0.00%\n"
                                 "  <Quad4_Time>\t0.00%\n"
                                 "  <Average_Speed>\t1.99\n"
                                 "</data>\n";
    EXPECT_EQ(onlyLog(), expected);
    EXPECT_EQ(logNames(), std::vector<std::string>{"data_memory_hidden_4_anna_24-03-05_14-07-09_250.xml"});
}

// At 1.5 the chair is too fast to count as still, so the trial has not ended when endLog comes.
// The average then uses the full 1.00 s, and the shares are 0.00% because no quadrant was set.
TEST_F(MemoryTest, ATrialLeftEarlyOnTheTargetHasNoLatency) {
    server->startLog("data_memory_hidden_4", 2, 4);
    server->setOnTarget(true);
    ticks(100, 1.5f, 0.0f, chairAt(0, 0));
    server->endLog();
    const std::string log = onlyLog();
    const std::string tail =
        "  <User_Logout>\n"
        "  <Distance_Traveled>\t1.50\n"
        "  <Trial_Time>\t1.00\n"
        "  <Quad1_Time>\t0.00%\n"
        "  <Quad2_Time>\t0.00%\n"
        "  <Quad3_Time>\t0.00%\n"
        "  <Quad4_Time>\t0.00%\n"
        "  <Average_Speed>\t1.50\n"
        "</data>\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(log.find("Latency"), std::string::npos);
    // endLog twice, or without a log, writes nothing more.
    server->endLog();
    EXPECT_EQ(onlyLog(), log);
}

TEST_F(MemoryTest, AServerDeletedMidTrialLeavesItsLogUnfinished) {
    server->startLog("data_memory_hidden_1", 1, 1);
    // Sixty ticks leave one sample, from tick 50, which the helper looks for.
    ticks(60, 1.0f);
    // The helper deletes the object through a script, so the pointer is dropped first.
    server = nullptr;
    expectDeletingLeavesTheLogUnfinished();
}

// The logger does not open a file, as the first check confirms, yet the counters and the end rule
// must work as usual and endLog must not create the folder.
TEST_F(MemoryTest, WithoutALogTheTrialStillRunsAndEnds) {
    kernel->GetFileServer()->SetAssign("data", "");
    server->startLog("data_memory_hidden_1", 1, 1);
    EXPECT_FALSE(server->getLogger()->isLogging());
    server->setOnTarget(true);
    ticks(301, 0.0f);
    EXPECT_TRUE(server->getSessionEnded());
    EXPECT_EQ(calls(), std::vector<std::string>{kStop});
    server->endLog();
    EXPECT_FALSE(fs::exists(home.path / "data"));
}

TEST_F(MemoryTest, TheLauncherSettersReachTheServerAsScriptCommands) {
    // The braces make the name with its space a single Tcl argument.
    run("/sys/servers/data.setuser {anna b}");
    EXPECT_EQ(run("/sys/servers/data.getuser"), "anna b");
    run("/sys/servers/data.setworld Recall_Atoll");
    run("/sys/servers/data.settrainmode false");
    // The arguments are prefix, session index and target, so the log has to show target 2 and not
    // 7.
    run("/sys/servers/data.startlog data_memory_probe_2 7 2");
    EXPECT_EQ(run("/sys/servers/data.getworld"), "Recall_Atoll");
    EXPECT_EQ(run("/sys/servers/data.gettrainmode"), "false");
    EXPECT_TRUE(server->getLogger()->isLogging());
    // Read while the log is still open, so the header must already have reached the file.
    EXPECT_NE(onlyLog().find("<Target>\t2\n"), std::string::npos);
    run("/sys/servers/data.endlog");
    EXPECT_FALSE(server->getLogger()->isLogging());
}

}  // namespace
