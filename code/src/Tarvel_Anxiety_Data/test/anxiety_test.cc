// Ridge Crossing's data server: zones and edges, the time limit, the log
// byte for byte, and the collision map's tick reaching the server.

#include "rwcolmap.h"
#include "tarvel_anxiety_dataserver.h"
#include "tarveltest.h"

using namespace tarveltest;

namespace {

class AnxietyTest : public TarvelTest {
protected:
    void SetUp() override {
        TarvelTest::SetUp();
        server = make<Tarvel_Anxiety_DataServer>("Tarvel_Anxiety_Data");
        server->setUser("bob");
    }
    void ticks(int n, float lin, const matrix44& body = chairAt(0, 10)) {
        for (int i = 0; i < n; ++i) server->sampleTick(lin, 0.0f, body, 0);
    }
    Tarvel_Anxiety_DataServer* server = nullptr;
};

TEST(RidgeZones, ZoneAndEdgeAlongTheBridge) {
    struct Case {
        float x, z;
        const char* zone;
        const char* edge;
    } cases[] = {
        {1.0f, 0.1f, "start", "-"},
        {-3.0f, 80.0f, "start", "-"},
        {1.0f, 0.0f, "bridge", "0.50"},        // the width term is 2 at the start
        {-1.5f, -972.5f, "bridge", "1.00"},    // 1.5 half-way
        {0.5f, -1945.0f, "bridge", "0.50"},    // 1 at the end
        {-1.0f, -1945.0f, "bridge", "1.00"},
        {0.0f, -400.0f, "bridge", "0.00"},
        {2.0f, -1945.1f, "end", "-"},
        {0.0f, -2000.0f, "end", "-"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Tarvel_Anxiety_DataServer::zoneOf(c.z), c.zone) << c.z;
        EXPECT_EQ(Tarvel_Anxiety_DataServer::edgeText(c.x, c.z), c.edge) << c.x << " " << c.z;
    }
}

TEST_F(AnxietyTest, TheDefaultTrainTimeStopsTheTrialAtTick60001) {
    server->startLog("data_anxiety");
    ticks(60000, 3.0f);
    EXPECT_FALSE(server->getSessionEnded());
    EXPECT_TRUE(calls().empty());
    ticks(1, 3.0f);
    EXPECT_TRUE(server->getSessionEnded());
    EXPECT_EQ(calls(), std::vector<std::string>{"/observer.stop"});
    // The ticks that come until the main loop has stopped count nothing and
    // ask nothing more: the trial time is exact.
    ticks(3, 3.0f, chairAt(0.0f, -500.0f));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(server->getTrialTicks(), 60001);
    EXPECT_EQ(run("/sys/servers/data.getsessionended"), "true");
    server->endLog();
    const std::string log = onlyLog();
    EXPECT_NE(log.find("  <Distance_Traveled>\t1800.03\n"
                       "  <Trial_Time>\t600.01\n"),
              std::string::npos)
        << log.substr(log.size() - 200);
    EXPECT_EQ(log.find("bridge"), std::string::npos);

    // A shorter limit by script; a new trial starts over.
    run("/sys/servers/data.settraintime 2");
    run("/sys/servers/data.startlog data_anxiety");
    EXPECT_EQ(run("/sys/servers/data.getsessionended"), "false");
    ticks(200, 3.0f);
    EXPECT_FALSE(server->getSessionEnded());
    ticks(1, 3.0f);
    EXPECT_TRUE(server->getSessionEnded());
}

TEST_F(AnxietyTest, TheLogByteForByte) {
    server->startLog("data_anxiety");
    ticks(100, 4.0f, chairAt(1.0f, 5.0f));             // the start area, facing north
    ticks(100, 4.0f, chairAt(-1.5f, -972.5f, -90));    // on the bridge, facing east
    ticks(50, -2.0f, chairAt(0.0f, -1950.0f, 180));    // the end area, facing south
    clock.advance(125000);
    server->endLog();
    const std::string expected =
        "<data version=\"0\" app=\"data_anxiety 1.7\">\n"
        "  <AppName>\tTarvel Ridge Crossing\n"
        "  <AppVersion>\t1.7\n"
        "  <DataVersion>\t0.2\n"
        "  <User>\t\tbob\n"
        "  <Prefix>\tdata_anxiety\n"
        "  <Date>\t2024-03-05 14:07:09\n"
        "  <Sample_Key>\tTime\tVel\tX Pos\tZ Pos\tHeading\tZone\tEdge\n"
        "  <Sample>\t0.50\t4.00\t1.00\t5.00\t0.00\tstart\t-\n"
        "  <Sample>\t1.00\t4.00\t1.00\t5.00\t0.00\tstart\t-\n"
        "  <Sample>\t1.50\t4.00\t-1.50\t-972.50\t90.00\tbridge\t1.00\n"
        "  <Sample>\t2.00\t4.00\t-1.50\t-972.50\t90.00\tbridge\t1.00\n"
        "  <Sample>\t2.50\t-2.00\t0.00\t-1950.00\t180.00\tend\t-\n"
        "  <User_Logout>\n"
        "  <Distance_Traveled>\t9.00\n"
        "  <Trial_Time>\t2.50\n"
        "  <Average_Speed>\t3.60\n"
        "</data>\n";
    EXPECT_EQ(onlyLog(), expected);
    EXPECT_EQ(logNames(), std::vector<std::string>{"data_anxiety_bob_24-03-05_14-07-09_250.xml"});
    // A second endLog writes nothing.
    server->endLog();
    EXPECT_EQ(onlyLog(), expected);
}

TEST_F(AnxietyTest, AnEmptyTrialHasNoAverageSpeed) {
    server->startLog("data_anxiety");
    server->endLog();
    const std::string log = onlyLog();
    EXPECT_NE(log.find("  <Trial_Time>\t0.00\n</data>\n"), std::string::npos) << log;
}

TEST_F(AnxietyTest, AServerDeletedMidTrialLeavesItsLogUnfinished) {
    server->startLog("data_anxiety");
    ticks(60, 1.0f);
    server = nullptr;
    expectDeletingLeavesTheLogUnfinished();
}

TEST_F(AnxietyTest, TheCollisionMapsTickReachesTheServer) {
    // The driving tick calls the data server through the collision map, on
    // whichever data server stands at /sys/servers/data.
    auto* map = static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap"));
    server->startLog("data_anxiety");
    matrix44 body = chairAt(0.0f, -100.0f);
    for (int i = 0; i < 150; ++i) {
        float lin = 2.0f, ang = 0.0f;
        map->checkForCollision(body, lin, ang);
    }
    EXPECT_EQ(server->getTrialTicks(), 150);
    server->endLog();
    const std::string log = onlyLog();
    EXPECT_NE(log.find("  <Sample>\t1.50\t2.00\t0.00\t-100.00\t0.00\tbridge\t0.00\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  <Distance_Traveled>\t3.00\n"), std::string::npos) << log;
}

}  // namespace
