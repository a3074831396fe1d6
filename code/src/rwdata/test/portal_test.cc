// A portal of the wheelchair into another world: the data server records it
// and takes the new world, and the landmark records switch to it.

#include <unistd.h>

#include "avatartest.h"
#include "file/nfileserver2.h"
#include "rwdataserver.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "testutil.h"

namespace {

using namespace hxtest;

// Sends the avatar through a portal into another world and checks what the data server and the
// landmark records hold afterwards. The fixture builds a temporary home with the target world's
// load script and a landmark list, and assigns it to the kernel's file server. Each test requests
// the portal, triggers the avatar until nothing is pending, and reads a script variable to prove
// that the new world was loaded. The landmark records are one shared instance, so teardown
// releases them between tests.
class PortalTest : public AvatarTest {
protected:
    void SetUp() override {
        useUtc();
        AvatarTest::SetUp();
        fs::create_directories(home.path / "worlds" / "hall");
        fs::create_directories(home.path / "scripts");
        writeFile(home.path / "worlds" / "hall" / "loadworld.tcl", "set ::loaded [file tail [pwd]]\n");
        writeFile(home.path / "scripts" / "clear.tcl", "set ::cleared 1\n");
        writeFile(home.path / "worlds" / "landmarks", "yard=gate\nhall=stage|doorway\n");
        char buf[4096];
        // Loading a world changes the process's working directory, as the script's pwd shows, so
        // teardown needs this path to go back.
        oldCwd = getcwd(buf, sizeof(buf)) ? buf : "/";
        kernel->GetFileServer()->SetHomeAssigns(home.str());
    }
    void TearDown() override {
        rwLandmarkInformation::releaseInstance();
        kernel->GetFileServer()->ChangeDir(oldCwd.c_str());
        AvatarTest::TearDown();
    }
    TempDir home{"portal"};
    std::string oldCwd;
    hxManualClock clock{utc(2024, 3, 5, 9, 0, 0)};
};

TEST_F(PortalTest, DataServerAndLandmarkRecordsFollowThePortal) {
    auto* data = static_cast<rwDataServer*>(kernel->New("rwdata", "/sys/servers/data", "nroot"));
    data->setClock(&clock);
    data->setUser("anna");
    data->setWorld("yard");
    data->startLog();
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    info->setCurrentWorld("yard");

    makeAvatar();
    avatar->StartSingleStep();
    run("/observer.setportal hall 3 4");
    for (int i = 0; i < 42; ++i) avatar->Trigger();
    ASSERT_FALSE(avatar->IsPortalPending());
    EXPECT_EQ(run("set ::loaded"), "hall");

    EXPECT_EQ(data->getWorld(), "hall");
    EXPECT_EQ(info->getCurrentWorld(), "hall");
    // The list gives yard one landmark and hall two (stage and doorway), so 2 proves that the
    // records were reloaded and not just renamed.
    EXPECT_EQ(info->getNumLandmarks(), 2);
    std::string name = data->getLogger()->getFileName();
    data->endLog();
    std::string log = readFile(name);
    EXPECT_NE(log.find("  <world>yard</world>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  <portal>hall</portal>\n"), std::string::npos) << log;
}

// A session with no user (a world driven on its own) has no landmark
// records: passing a portal, and arriving on a landmark, say nothing of
// them.
TEST_F(PortalTest, WithoutLandmarkRecordsAPortalSaysNothingOfThem) {
    rwLandmarkInformation::releaseInstance();
    writeFile(home.path / "worlds" / "hall" / "loadworld.tcl",
              "set ::loaded [file tail [pwd]]\n"
              "new n3dnode /usr/local/scene/stage\n"
              "new rwlandmark /usr/local/scene/stage/lm\n"
              "/usr/local/scene/stage/lm.setlandmarkname stage\n");
    makeAvatar();
    avatar->StartSingleStep();
    // Capturing starts after the avatar is made, so only the portal passage and the arrival are
    // searched.
    ntest::LogCapture log;
    run("/observer.setportal hall 0 0");
    for (int i = 0; i < 42; ++i) avatar->Trigger();
    ASSERT_FALSE(avatar->IsPortalPending());
    EXPECT_EQ(run("set ::loaded"), "hall");
    EXPECT_EQ(rwLandmarkInformation::findInstance(), nullptr);
    EXPECT_EQ(log.text().find("rwLandmarkInformation"), std::string::npos) << log.text();
}

}  // namespace
