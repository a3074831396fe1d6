// The head tracker object over the test driver library: angles and camera
// matrix, flip and roll, a disabled tracker, and a machine without any
// library or device.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "enginetest.h"
#include "hxcore/hxtracker.h"
#include "isdtest.h"
#include "kernel/npersistserver.h"
#include "ntestsupport.h"
#include "tracker/nisd.h"

namespace {

// Fixture that points nIsd at the test driver library and resets its simulated device before each
// test. The tests steer the device through dev's fields and read its counters back. The base class
// goes first in both SetUp and TearDown, so the engine's teardown runs while the library path is
// still set.
class TrackerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        dev = isdTestDevice(HX_ISDTEST_LIBRARY);
        ASSERT_NE(dev, nullptr);
        // The tests compare counters such as opens, resets and reads with absolute numbers, so
        // nothing may be left over from an earlier test.
        isdTestReset(dev);
        nIsd::SetLibraryPath(HX_ISDTEST_LIBRARY);
    }
    void TearDown() override {
        EngineTest::TearDown();
        nIsd::SetLibraryPath("");
    }
    // The cast is unchecked: the class name passed to New must stay that of hxTracker. The script
    // commands in the tests address the object by this same path.
    hxTracker* make() { return static_cast<hxTracker*>(kernel->New("hxtracker", "/sys/servers/tracker", "nroot")); }
    // Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    IsdTestDevice* dev = nullptr;
};

TEST_F(TrackerTest, WithoutLibraryOrDeviceEveryReadWarnsAndYieldsNothing) {
    struct Case {
        const char* library;
        bool present;
    };
    // Both cases leave the device absent and differ only in the library path, so one set of
    // expectations covers both.
    const Case cases[] = {{"", false}, {HX_ISDTEST_LIBRARY, false}};
    for (const Case& c : cases) {
        nIsd::SetLibraryPath(c.library);
        dev->present = c.present;
        ntest::LogCapture log;
        hxTracker* t = make();
        EXPECT_TRUE(log.contains("hxtracker_main/")) << log.text();
        EXPECT_TRUE(log.contains(": Unable to find head tracker device\n")) << log.text();
        EXPECT_FALSE(t->IsAvailable());
        matrix44 m;
        // The 7 marks the caller's matrix, so a FillCameraMatrix that wrote there despite the
        // failed read would show in the comparison below.
        m.m[3][0] = 7.0f;
        const matrix44 before = m;
        for (int i = 0; i < 3; ++i) {
            vector3 a = t->GetAngles();
            EXPECT_EQ(a.x, 0.0f);
            EXPECT_EQ(a.y, 0.0f);
            EXPECT_EQ(a.z, 0.0f);
            t->FillCameraMatrix(m);
        }
        EXPECT_TRUE(m == before);
        // Three rounds of one GetAngles and one FillCameraMatrix make six reads, and each must
        // warn: the warning is not limited to the first failure.
        EXPECT_EQ(count(log.text(), "Unable to read head tracker data"), 6);
        t->PrintStats();
        t->ResetTrackerAngles();
        EXPECT_TRUE(log.contains("Unable to read head tracker statistics"));
        EXPECT_TRUE(log.contains("Error resetting head tracker angles"));
        EXPECT_FALSE(nIsd::IsLoaded());
        // The next round makes its tracker under the same path, so this one is given up first.
        t->Release();
    }
    EXPECT_EQ(dev->reads, 0);
}

TEST_F(TrackerTest, OpensResetsReadsAndClosesThroughTheLibrary) {
    dev->present = 1;
    ntest::LogCapture log;
    hxTracker* t = make();
    EXPECT_TRUE(log.contains("Found head tracker, device handle 1\n")) << log.text();
    EXPECT_EQ(dev->openArgs[0], 0);
    EXPECT_EQ(dev->openArgs[1], 0);
    EXPECT_EQ(dev->openArgs[2], 0);
    EXPECT_EQ(dev->openArgs[3], 0);
    // Creating the tracker already resets the angles once, which is why the script command below
    // brings the count to 2.
    EXPECT_EQ(dev->resets, 1);
    EXPECT_EQ(dev->lastResetHandle, 1);
    EXPECT_EQ(dev->lastResetStation, 0);
    EXPECT_TRUE(t->IsAvailable());

    EXPECT_EQ(run("/sys/servers/tracker.reset"), "");
    EXPECT_EQ(dev->resets, 2);
    dev->failReset = 1;
    run("/sys/servers/tracker.reset");
    EXPECT_TRUE(log.contains("Error resetting head tracker angles"));

    run("/sys/servers/tracker.printstats");
    EXPECT_TRUE(log.contains("Tracker stats: 9.6Kbps 120 Rec/s\n")) << log.text();

    // Saving writes the reset command.
    ntest::TempDir dir("tracker");
    ASSERT_TRUE(t->SaveAs(dir.file("t.tcl").c_str()));
    EXPECT_NE(ntest::readFile(dir.file("t.tcl")).find(".reset"), std::string::npos);

    run("delete /sys/servers/tracker");
    script->Trigger();  // the safe point
    // Checked only after Trigger, since the delete command alone need not have destroyed the
    // object yet. The close is expected with handle 0, not with the handle 1 that the open
    // reported.
    EXPECT_EQ(dev->lastCloseHandle, 0);
    EXPECT_FALSE(nIsd::IsLoaded());
}

// GetAngles answers (pitch, -yaw, -roll) in degrees, and flip changes the sign of the first and
// third but not of the yaw. The camera matrix uses the same angles with the roll divided by five.
TEST_F(TrackerTest, AnglesAndCameraFollowTheHeadWithFlipAndAFifthOfTheRoll) {
    dev->present = 1;
    hxTracker* t = make();
    struct Case {
        float yaw, pitch, roll;
        bool flip;
        vector3 angles;    // what GetAngles answers
        vector3 forward;   // the camera's view direction (-z)
        vector3 right;     // its x axis
    };
    // Sine and cosine of 10 degrees, the fifth of the 50 degree roll in the last two cases.
    const float s10 = std::sin(10.0f * 3.1415927f / 180.0f), c10 = std::cos(10.0f * 3.1415927f / 180.0f);
    const Case cases[] = {
        {0, 0, 0, false, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}},
        // Turning the head right looks along +x.
        {90, 0, 0, false, {0, -90, 0}, {1, 0, 0}, {0, 0, 1}},
        {90, 0, 0, true, {0, -90, 0}, {1, 0, 0}, {0, 0, 1}},
        // Pitch up looks up; flipped, down.
        {0, 30, 0, false, {30, 0, 0}, {0, 0.5f, -0.8660254f}, {1, 0, 0}},
        {0, 30, 0, true, {-30, 0, 0}, {0, -0.5f, -0.8660254f}, {1, 0, 0}},
        // A roll of 50 degrees tilts the camera by 10.
        {0, 0, 50, false, {0, 0, -50}, {0, 0, -1}, {c10, -s10, 0}},
        {0, 0, 50, true, {0, 0, 50}, {0, 0, -1}, {c10, s10, 0}},
    };
    for (const Case& c : cases) {
        dev->yaw = c.yaw;
        dev->pitch = c.pitch;
        dev->roll = c.roll;
        // The command toggles, and one tracker serves all cases, so it runs only when the state
        // differs. From an unflipped start the seven cases need five toggles.
        if (t->GetFlip() != c.flip) run("/sys/servers/tracker.flipxz");
        vector3 a = t->GetAngles();
        EXPECT_NEAR(a.x, c.angles.x, 1e-5) << c.yaw << " " << c.pitch << " " << c.roll << " " << c.flip;
        EXPECT_NEAR(a.y, c.angles.y, 1e-5);
        EXPECT_NEAR(a.z, c.angles.z, 1e-5);
        matrix44 m;
        m.m[3][0] = 99.0f;  // replaced, not added to
        t->FillCameraMatrix(m);
        // The camera looks along its negative z axis, hence the sign change before comparing with
        // forward.
        vector3 f = m.z_component() * -1.0f;
        vector3 r = m.x_component();
        EXPECT_NEAR(f.x, c.forward.x, 1e-5) << c.yaw << " " << c.pitch << " " << c.roll << " " << c.flip;
        EXPECT_NEAR(f.y, c.forward.y, 1e-5);
        EXPECT_NEAR(f.z, c.forward.z, 1e-5);
        EXPECT_NEAR(r.x, c.right.x, 1e-5);
        EXPECT_NEAR(r.y, c.right.y, 1e-5);
        EXPECT_NEAR(r.z, c.right.z, 1e-5);
        EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);
        // The position (0, 2.8, -0.7) is the same in every case: turning the head does not move
        // the camera.
        EXPECT_FLOAT_EQ(m.m[3][1], 2.8f);
        EXPECT_FLOAT_EQ(m.m[3][2], -0.7f);
    }
}

TEST_F(TrackerTest, ADisabledTrackerWarnsAsIfAbsentUntilToggledBack) {
    dev->present = 1;
    dev->yaw = 20.0f;
    hxTracker* t = make();
    // Capturing starts after the tracker is made, so the counts below hold only what the reads
    // log.
    ntest::LogCapture log;
    EXPECT_EQ(run("/sys/servers/tracker.toggle"), "false");
    EXPECT_FALSE(t->IsAvailable());
    EXPECT_EQ(t->GetAngles().y, 0.0f);
    EXPECT_EQ(t->GetAngles().y, 0.0f);
    EXPECT_EQ(count(log.text(), "Unable to read head tracker data"), 2);
    // A disabled tracker must not even ask the device; the warnings come without a driver call.
    EXPECT_EQ(dev->reads, 0);
    EXPECT_EQ(run("/sys/servers/tracker.toggle"), "true");
    EXPECT_TRUE(t->IsAvailable());
    EXPECT_FLOAT_EQ(t->GetAngles().y, -20.0f);
    // Toggling off and on keeps the device open: the only open is the one from creation.
    EXPECT_EQ(dev->opens, 1);

    // A failed read warns and yields zeros.
    dev->failGetData = 1;
    EXPECT_EQ(t->GetAngles().y, 0.0f);
    // The log still holds the two warnings from the disabled reads, so one more makes three.
    EXPECT_EQ(count(log.text(), "Unable to read head tracker data"), 3);
}

}  // namespace
