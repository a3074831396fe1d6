// Echowalk's trial log: the golden record of a trial with its steps, the
// accuracy figures, timeouts and the summary the teacher sees.

#include <gtest/gtest.h>

#include "echowalk/ewdataserver.h"
#include "enginetest.h"
#include "file/nfileserver2.h"
#include "testutil.h"

using namespace hxtest;

namespace {

// Drives a data server through whole trials on a hand-moved clock and checks the figures it
// returns and the XML it leaves on disk. A trial runs through trial_start, trial_alligned, its
// step calls if there are any, and trial_end, which returns the summary line; with startLog called
// first, the trial also lands in a file. The server writes below a temporary home folder, where
// logFile finds the log; it yields an empty string unless exactly one file is there. UTC is set
// before the rest so that the logged time of day does not depend on the machine's time zone.
class EwDataServerTest : public EngineTest {
protected:
    void SetUp() override {
        useUtc();
        EngineTest::SetUp();
        // The server's data folder lies under the home assign, so this puts the logs where logFile
        // looks.
        kernel->GetFileServer()->SetHomeAssigns(home.slash());
        data = static_cast<ewDataServer*>(kernel->New("ewdataserver", "/sys/servers/data"));
        // The logger works from this address: each later clock.advance moves its time, which gives
        // exact step times without waiting.
        data->getLogger()->setClock(&clock);
    }
    std::string logFile() {
        auto names = listDir(home.path / "data");
        return names.size() == 1 ? readFile((home.path / "data" / names[0]).string()) : std::string();
    }

    TempDir home{"ewdata"};
    hxManualClock clock{utc(2024, 3, 5, 15, 4, 9), 21};
    ewDataServer* data = nullptr;
};

TEST_F(EwDataServerTest, ATrialWithItsStepsIsLoggedAndSummarised) {
    EXPECT_TRUE(data->getUploadEnabled()) << "uploads are on by default";
    run("/sys/servers/data.setuser anna");
    data->startLog("");
    // The index is the caller's number, not a count: the first trial of this log is written with
    // index 2.
    data->trial_start(2);
    data->trial_alligned(-30.0f, 3.0f, -40.0f, 40.0f);
    clock.advance(1500);
    // The order is distance, target angle, world angle, x, z. The log writes the world angle
    // before the target angle.
    data->step(1.8f, 12.5f, -30.0f, 0.9f, -1.56f);
    clock.advance(1250);
    // Brings the walked distance to 1.8 + 41.4 = 43.2 ft. The step's logged time runs from the
    // trial's start, 1.50 + 1.25 = 2.75 s, not from the step before.
    data->step(43.2f - 1.8f, 2.25f, -31.0f, 2.5f, -35.0f);
    clock.advance(3550);
    // The 1.8 ft still to go is added to the 43.2 ft walked: 45 ft, which is 5 ft more than the
    // radius of 40. The time is 1500 + 1250 + 3550 ms = 6.30 s.
    std::string summary = data->trial_end(1.8f);
    // Localization is 1 - 30/180 = 83.33 %, with the sign of the error ignored; wayfinding is 1 -
    // 5/140 = 96.43 %.
    EXPECT_EQ(summary, "Time:  06.30\tLocalization Accuracy:  83.33\tWayfinding Accuracy:  96.43");
    run("/sys/servers/data.endlog");
    EXPECT_EQ(logFile(),
              "<data version=\"1\" app=\"echoWalk 0.7 beta\">\n"
              "  <student>anna</student>\n"
              "  <teacher></teacher>\n"
              "  <date>\n"
              "    <time>03:04:09PM</time>\n"
              "    <day>5</day>\n"
              "    <month>3</month>\n"
              "    <year>2024</year>\n"
              "  </date>\n"
              "  <trial index='2'>\n"
              "    <time>06.30</time>\n"
              "    <localization_accuracy_percent>83.33</localization_accuracy_percent>\n"
              "    <wayfinding_accuracy_percent>96.43</wayfinding_accuracy_percent>\n"
              "    <localization_error_degrees>-30.00</localization_error_degrees>\n"
              "    <wayfinding_error_feet>5.00</wayfinding_error_feet>\n"
              "    <dist_walked>45.00</dist_walked>\n"
              "    <target>\n"
              "      <x_pos>3.00</x_pos>\n"
              "      <z_pos>-40.00</z_pos>\n"
              "      <radius>40.00</radius>\n"
              "    </target>\n"
              "    <stepset>\n"
              "      <step>\n"
              "        <time>01.50</time>\n"
              "        <world_angle>-30.00</world_angle>\n"
              "        <target_angle>12.50</target_angle>\n"
              "        <x_pos>0.90</x_pos>\n"
              "        <z_pos>-1.56</z_pos>\n"
              "      </step>\n"
              "      <step>\n"
              "        <time>02.75</time>\n"
              "        <world_angle>-31.00</world_angle>\n"
              "        <target_angle>2.25</target_angle>\n"
              "        <x_pos>2.50</x_pos>\n"
              "        <z_pos>-35.00</z_pos>\n"
              "      </step>\n"
              "    </stepset>\n"
              "  </trial>\n"
              "  <elapsed_time>00:00:06</elapsed_time>\n"
              "</data>\n");
}

TEST_F(EwDataServerTest, AccuracyTable) {
    struct Case {
        float error, walked, radius, remaining;
        const char* summaryTail;  // after the time
    };
    // The extra distance is set against 140 ft whatever the radius: the fourth row has 10 + 4.9 -
    // 10 = 4.9 ft, so 1 - 4.9/140 = 96.50 %. The third row's 160 ft extra would fall below zero
    // and is held at 0.00.
    const Case cases[] = {
        {-30.0f, 43.2f, 40.0f, 1.8f, "Localization Accuracy:  83.33\tWayfinding Accuracy:  96.43"},
        {0.0f, 40.0f, 40.0f, 0.0f, "Localization Accuracy:  100.00\tWayfinding Accuracy:  100.00"},
        {180.0f, 200.0f, 40.0f, 0.0f, "Localization Accuracy:  0.00\tWayfinding Accuracy:  0.00"},
        {45.0f, 10.0f, 10.0f, 4.9f, "Localization Accuracy:  75.00\tWayfinding Accuracy:  96.50"},
        // A timeout: no wayfinding accuracy, whatever was walked.
        {10.0f, 30.0f, 40.0f, -1.0f, "Localization Accuracy:  94.44\tWayfinding Accuracy:  0.00"},
    };
    for (const Case& c : cases) {
        // One server runs all the rows, so the distance of the row before must be cleared when a
        // trial starts.
        data->trial_start(1);
        data->trial_alligned(c.error, 0.0f, -c.radius, c.radius);
        if (c.walked > 0.0f) data->step(c.walked, 0.0f, 0.0f, 0.0f, 0.0f);
        std::string s = data->trial_end(c.remaining);
        std::string prefix = c.remaining < 0.0f ? "Time:  (timeout)  00.00\t" : "Time:  00.00\t";
        EXPECT_EQ(s, prefix + c.summaryTail) << c.error << " " << c.walked;
        EXPECT_FLOAT_EQ(data->getDistanceWalked(), c.walked + c.remaining);
    }
    EXPECT_FALSE(fs::exists(home.path / "data")) << "without a log nothing is written anywhere";
}

TEST_F(EwDataServerTest, ATrialWithoutFootstepsHasNoStepset) {
    run("/sys/servers/data.setuser ben");
    data->startLog("mr smith");
    data->trial_start(1);
    data->trial_alligned(0.0f, 0.0f, -10.0f, 10.0f);
    data->trial_end(-1.0f);
    // Read while the log is still open: a finished trial must be on disk before the log is ended.
    std::string log = logFile();
    EXPECT_NE(log.find("  <teacher>mr smith</teacher>\n"), std::string::npos);
    EXPECT_NE(log.find("    <dist_walked>-1.00</dist_walked>\n"), std::string::npos);
    EXPECT_EQ(log.find("stepset"), std::string::npos);
    // The destructor ends the log.
    kernel->Lookup("/sys/servers/data")->Release();
    EXPECT_EQ(logFile().substr(logFile().size() - 8), "</data>\n");
}

}  // namespace
