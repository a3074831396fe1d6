// The head-tracker layer against the test driver library: where the
// library may come from, when it is loaded and unloaded, and that every
// call fails while none is loaded.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "isdtest.h"
#include "tracker/nisd.h"

namespace {

// Each test starts with no device present, zeroed counters and the layer pointed at the test
// library.
class IsdLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev = isdTestDevice(HX_ISDTEST_LIBRARY);
        ASSERT_NE(dev, nullptr);
        isdTestReset(dev);
        nIsd::SetLibraryPath(HX_ISDTEST_LIBRARY);
    }
    void TearDown() override {
        // The layer's state is shared by the whole process, so a tracker left open would keep the
        // library loaded into the next test. When nothing is loaded this call just returns 0.
        nIsd::CloseTracker(0);
        nIsd::SetLibraryPath("");
    }
    IsdTestDevice* dev = nullptr;
};

// Without a loaded library every entry point answers failure.
void expectAllFail(int handle) {
    nIsdTrackerData data{};
    nIsdCommInfo info{};
    EXPECT_EQ(nIsd::ResetHeading(handle, 0), 0);
    EXPECT_EQ(nIsd::GetData(handle, &data), 0);
    EXPECT_EQ(nIsd::GetCommInfo(handle, &info), 0);
    // The test driver answers 1 to every close, so a 0 here can only come from the layer itself.
    EXPECT_EQ(nIsd::CloseTracker(handle), 0);
    EXPECT_FALSE(nIsd::IsLoaded());
}

TEST_F(IsdLayerTest, ALibraryThatCannotBeUsedIsNeverLoadedAndEveryCallFails) {
    const std::string dir = std::filesystem::path(HX_ISDTEST_LIBRARY).parent_path().string();
    const std::string file = std::filesystem::path(HX_ISDTEST_LIBRARY).filename().string();
    // A value inherited from the shell would give the empty path in the first case a library to
    // load.
    unsetenv("HX_TRACKER_LIBRARY");
    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {"", "no head tracker library is set"},
        // The working directory holds the library, but a relative name is
        // never looked up there (nor along the loader's search path).
        {file, "path is not absolute"},
        {"./" + file, "path is not absolute"},
        {dir + "/no-such-tracker.so", "could not be loaded"},
        {HX_NOT_A_TRACKER_LIBRARY, "lacks an entry point"},
    };
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // With a device present, an open that reached the driver would return a handle above 0. The 0
    // results in the loop, and the zero open count at the end, therefore show that the driver was
    // not called.
    dev->present = 1;
    for (const Case& c : cases) {
        nIsd::SetLibraryPath(c.path);
        EXPECT_EQ(nIsd::OpenTracker(nullptr, 0, 0, 0), 0) << c.path;
        EXPECT_NE(nIsd::GetLastError().find(c.error), std::string::npos) << c.path << ": " << nIsd::GetLastError();
        expectAllFail(1);
    }
    // The working directory belongs to the process, so it is put back for the tests that follow.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(dev->opens, 0);
}

TEST_F(IsdLayerTest, TheEnvironmentNamesTheLibraryWhileNoPathIsSet) {
    nIsd::SetLibraryPath("");
    setenv("HX_TRACKER_LIBRARY", HX_ISDTEST_LIBRARY, 1);
    dev->present = 1;
    EXPECT_EQ(nIsd::OpenTracker(nullptr, 0, 0, 0), 1);
    // The variable is read when a path is needed for loading, so removing it leaves the loaded
    // library alone.
    unsetenv("HX_TRACKER_LIBRARY");
    EXPECT_TRUE(nIsd::IsLoaded());
}

TEST_F(IsdLayerTest, NoDeviceLeavesTheLibraryUnloaded) {
    EXPECT_EQ(nIsd::OpenTracker(nullptr, 0, 0, 0), 0);
    // The driver was loaded and asked once. That sets this failure apart from a bad path, which
    // leaves an error text and no open counted.
    EXPECT_EQ(dev->opens, 1);
    EXPECT_EQ(nIsd::GetLastError(), "");
    EXPECT_FALSE(nIsd::IsLoaded());
    expectAllFail(1);
    // GetData stopped in the layer because the library was already unloaded, so the driver counted
    // no read.
    EXPECT_EQ(dev->reads, 0);
}

TEST_F(IsdLayerTest, TheLibraryStaysLoadedWhileATrackerIsOpen) {
    dev->present = 1;
    dev->yaw = 30.0f;
    dev->pitch = -10.0f;
    dev->roll = 4.5f;
    const int a = nIsd::OpenTracker(nullptr, 0, 0, 0);
    // The second open finds the library loaded and reuses it; only the tracker count rises, from 1
    // to 2.
    const int b = nIsd::OpenTracker(nullptr, 0, 0, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(nIsd::NumOpen(), 2);

    nIsdTrackerData data{};
    ASSERT_NE(nIsd::GetData(a, &data), 0);
    EXPECT_FLOAT_EQ(data.station[0].orientation[0], 30.0f);
    EXPECT_FLOAT_EQ(data.station[0].orientation[1], -10.0f);
    EXPECT_FLOAT_EQ(data.station[0].orientation[2], 4.5f);
    // The angles follow the record's first four bytes.
    float angles[3];
    std::memcpy(angles, reinterpret_cast<const char*>(&data.station[0]) + 4, sizeof(angles));
    EXPECT_FLOAT_EQ(angles[0], 30.0f);
    nIsdCommInfo info{};
    ASSERT_NE(nIsd::GetCommInfo(a, &info), 0);
    EXPECT_EQ(info.recordsPerSec, 120);

    // The count goes from 2 to 1, which keeps the library loaded and b readable. Closing b takes
    // it to 0 and unloads.
    EXPECT_NE(nIsd::CloseTracker(a), 0);
    EXPECT_TRUE(nIsd::IsLoaded());
    EXPECT_NE(nIsd::GetData(b, &data), 0);
    EXPECT_NE(nIsd::CloseTracker(b), 0);
    EXPECT_FALSE(nIsd::IsLoaded());
    expectAllFail(b);

    // Closing with 0 closes every tracker and unloads at once.
    nIsd::OpenTracker(nullptr, 0, 0, 0);
    // These two opens get handles 3 and 4: the fixture's own hold on the library keeps nextHandle
    // alive across the layer's unload.
    nIsd::OpenTracker(nullptr, 0, 0, 0);
    EXPECT_NE(nIsd::CloseTracker(0), 0);
    // The 0 is passed on to the driver as well, which clears its own count of open trackers.
    EXPECT_EQ(dev->lastCloseHandle, 0);
    EXPECT_FALSE(nIsd::IsLoaded());
    EXPECT_EQ(nIsd::NumOpen(), 0);
}

}  // namespace
