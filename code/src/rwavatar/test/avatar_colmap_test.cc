// The chair on a real collision map: walls stop it, and a place that a
// script gives the chair is where a stopped chair stays.

#include "avatartest.h"
#include "rwcolmap.h"
#include "rwcolmapfile.h"
#include "test/ntestsupport.h"

namespace {

class ColMapTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        mapArrows();
        const std::string dir = tmp.str();
        // 20 x 20 ft, one foot per sub-cell; a wall across at z = -10 .. -9
        // and one along x = 5 .. 6.
        std::string pic = "extent -10 10 -10 10\n";
        for (int row = 0; row < 20; ++row) {
            std::string line(20, '.');
            if (row == 0) line = std::string(20, '#');
            line[15] = '#';
            pic += line + "\n";
        }
        writeColMapPicture(pic, dir + "/wall");
        if (HasFatalFailure()) return;
        colmap = static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap", "nroot"));
        colmap->loadColMap((dir + "/wall").c_str());
        ASSERT_TRUE(colmap->isLoaded());
        colmap->setSkill(2);
        makeAvatar();
        avatar->SetLinks(nullptr);  // the real neighbours
        avatar->CreateVariables();
    }
    ntest::TempDir tmp{"rwavcolmap"};
    rwColMap* colmap = nullptr;
};

TEST_F(ColMapTest, ForwardIntoTheWallStopsTheChairInFrontOfIt) {
    keyDown(N_KEY_UP);
    for (int i = 0; i < 300; ++i) avatar->Tick();
    matrix44 b = avatar->GetBodyMatrix();
    // The footprint's front (2.5 ft ahead of the pivot) stops short of the
    // wall's edge at z = -9.
    EXPECT_GT(b.m[3][2], -9.0f + 2.5f);
    EXPECT_LT(b.m[3][2], -9.0f + 2.5f + 0.1f);
    EXPECT_EQ(avatar->GetLinearVelocity(), 0.0f);
    EXPECT_EQ(colmap->getFreeTicks(), 0);
    // The difficulty probe saw the wall ahead.
    nEnv* difficulty = static_cast<nEnv*>(kernel->Lookup("/sys/var/tmp_COL_DIFFICULTY"));
    ASSERT_NE(difficulty, nullptr);
    EXPECT_GT(difficulty->GetI(), 0);
}

TEST_F(ColMapTest, AStopKeepsTheChairWhereAScriptPutIt) {
    avatar->SyncMatrices();
    keyDown(N_KEY_UP);
    for (int i = 0; i < 20; ++i) avatar->Tick();
    avatar->SyncMatrices();
    // A script puts the chair just before the wall along x = 5 .. 6, turned
    // to drive into it (its front 2.5 ft ahead, at x = 4.98): the first tick
    // from there hits the wall and stops the chair where the script put it.
    ASSERT_GT(avatar->GetLinearVelocity(), 5.0f);
    run("/usr/share/avatar.rxyz 0 -90 0");
    run("/usr/share/avatar.txyz 2.48 0 0");
    avatar->SyncMatrices();
    avatar->Tick();
    matrix44 b = avatar->GetBodyMatrix();
    EXPECT_NEAR(b.m[3][0], 2.48f, 1e-4f);
    EXPECT_NEAR(b.m[3][2], 0.0f, 1e-4f);
    EXPECT_EQ(avatar->GetLinearVelocity(), 0.0f);
}

}  // namespace
