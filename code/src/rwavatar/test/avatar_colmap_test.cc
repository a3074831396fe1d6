// The chair on a real collision map: walls stop it, and a place that a
// script gives the chair is where a stopped chair stays.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "avatartest.h"
#include "rwroller.h"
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
    // to drive into it (the front of its footprint 2.52 ft ahead, at
    // x = 4.98): the first tick from there hits the wall and stops the chair
    // where the script put it.
    ASSERT_GT(avatar->GetLinearVelocity(), 5.0f);
    run("/usr/share/avatar.rxyz 0 -90 0");
    run("/usr/share/avatar.txyz 2.46 0 0");
    avatar->SyncMatrices();
    avatar->Tick();
    matrix44 b = avatar->GetBodyMatrix();
    EXPECT_NEAR(b.m[3][0], 2.46f, 1e-4f);
    EXPECT_NEAR(b.m[3][2], 0.0f, 1e-4f);
    EXPECT_EQ(avatar->GetLinearVelocity(), 0.0f);
}

}  // namespace

namespace {

// A chair touching an obstacle, at every skill level, with every key.
class TouchTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        mapArrows();
        // 40 x 40 ft, one foot per sub-cell, a 4 x 4 ft table at x, z = -2 .. 2.
        std::string pic = "extent -20 20 -20 20\n";
        for (int row = 0; row < 40; ++row) {
            std::string line(40, '.');
            if (row >= 18 && row < 22) line.replace(18, 4, "####");
            pic += line + "\n";
        }
        writeColMapPicture(pic, tmp.str() + "/table");
        if (HasFatalFailure()) return;
        colmap = static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap", "nroot"));
        colmap->loadColMap((tmp.str() + "/table").c_str());
        ASSERT_TRUE(colmap->isLoaded());
        makeAvatar();
        avatar->SetLinks(nullptr);
        avatar->CreateVariables();
    }
    ntest::TempDir tmp{"rwavtouch"};
    rwColMap* colmap = nullptr;
};

struct Outline {
    float x, z;
};
// The corners and side points of the footprint (chair frame, centre -0.75).
const Outline kOutline[12] = {{-1.0f, -2.5f}, {1.0f, -2.5f},  {1.0f, 1.0f},    {-1.0f, 1.0f},
                              {-0.35f, -2.52f}, {0.35f, -2.52f}, {1.02f, -1.5f}, {1.02f, 0.0f},
                              {-0.35f, 1.02f}, {0.35f, 1.02f},  {-1.02f, -1.5f}, {-1.02f, 0.0f}};

// How far the deepest footprint point lies inside the table (0: none).
float tableDepth(const matrix44& m) {
    float deepest = 0.0f;
    for (const Outline& o : kOutline) {
        vector3 p = m.transform_coord(vector3(o.x, 0.0f, o.z));
        if (std::fabs(p.x) < 2.0f && std::fabs(p.z) < 2.0f)
            deepest = std::max(deepest, std::min(2.0f - std::fabs(p.x), 2.0f - std::fabs(p.z)));
    }
    return deepest;
}

bool touching(rwColMap* map, const matrix44& m) {
    for (const Outline& o : kOutline)
        if (map->testColPt(m.transform_coord(vector3(o.x, 0.0f, o.z)))) return true;
    return false;
}

// How far the chair turned from a to b, in degrees.
float turnedDegrees(const matrix44& a, const matrix44& b) {
    const float c = a.m[2][2] * b.m[2][2] + a.m[2][0] * b.m[2][0];
    return std::acos(std::max(-1.0f, std::min(1.0f, c))) * 57.29578f;
}

// The body matrix of a chair at (x, z) turned by yaw degrees to the right.
matrix44 placed(float x, float z, float yawDeg) {
    matrix44 m;
    m.rotate_y(-yawDeg * 3.1415927f / 180.0f);
    m.m[3][0] = x;
    m.m[3][2] = z;
    return m;
}

// Each placement puts footprint points 0.02 ft inside the table, the way a
// script can ("/usr/share/avatar.setmatrix ..."); the first is the hall's
// table touching the front.  At every skill level (levels 1-2 stop, 3-4
// glance, 5 push), each key held for 1.5 s: the keys that lead away from
// the table free the chair (it drives off or turns round), the key into
// the table takes it no deeper, and no key leaves it in contact.
TEST_F(TouchTest, ATouchingChairCanAlwaysTurnOrBackAway) {
    enum { FWD = 1, BACK = 2, LEFT = 4, RIGHT = 8 };
    struct Placement {
        const char* name;
        float x, z, yaw;
        int away;  // keys that free the chair
        int into;  // the key that drives into the table
    };
    const Placement placements[] = {
        {"front", 0.0f, 4.5f, 0.0f, BACK, FWD},
        {"rear", 0.0f, -3.0f, 0.0f, FWD, BACK},
        {"left side", 3.0f, 0.0f, 0.0f, FWD | BACK, 0},
        {"right side", -3.0f, 0.0f, 0.0f, FWD | BACK, 0},
        {"front-left corner", 2.98f, 4.48f, 0.0f, FWD | BACK | LEFT | RIGHT, 0},
        {"rear-right corner", -2.98f, -2.98f, 0.0f, FWD | BACK | LEFT | RIGHT, 0},
    };
    const struct {
        const char* name;
        int key, bit;
    } keys[] = {{"forward", N_KEY_UP, FWD}, {"backward", N_KEY_DOWN, BACK}, {"left", N_KEY_LEFT, LEFT},
                {"right", N_KEY_RIGHT, RIGHT}};
    for (int skill = 0; skill <= 2; ++skill) {
        colmap->setSkill(skill);
        for (const Placement& p : placements) {
            for (const auto& k : keys) {
                const std::string name = "skill " + std::to_string(skill) + ", " + p.name + ", " + k.name;
                rwAvatar::ResetTickState();
                avatar->SetVelocities(0.0f, 0.0f);
                const matrix44 start = placed(p.x, p.z, p.yaw);
                avatarNode->M(start);
                avatar->SyncMatrices();
                ASSERT_TRUE(touching(colmap, start)) << name;
                const float depth0 = tableDepth(start);
                keyDown(k.key);
                float deepest = 0.0f;
                for (int i = 0; i < 150; ++i) {
                    avatar->Tick();
                    deepest = std::max(deepest, tableDepth(avatar->GetBodyMatrix()));
                }
                keyUp(k.key);
                avatar->Tick();
                avatar->SyncMatrices();
                const matrix44 end = avatar->GetBodyMatrix();
                const float moved = (end.pos_component() - start.pos_component()).len();
                const float turned = turnedDegrees(start, end);
                EXPECT_FALSE(touching(colmap, end)) << name << ": still in contact, moved " << moved;
                if (p.away & k.bit) {
                    EXPECT_TRUE(moved > 0.5f || turned > 20.0f) << name << ": moved " << moved << " ft, turned " << turned;
                }
                if (p.into == k.bit) {
                    EXPECT_LE(deepest, depth0) << name;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The yard's slow circle (the demo autopilot's roller, 0.3 ft/s and
// 5 degrees/s) meets the pole east of the start with the chair's front-left
// corner on the pole's face and both its neighbours in the pole.  At levels
// 1 to 4 that contact stops the chair where it stood, free of the pole, and
// the roller, turning on, drives it into the pole again each tick: it
// stands there.  Backing away or turning away takes it off at every level;
// at level 5 the contact pushes it off and it goes on round.
TEST_F(TouchTest, TheYardCircleStopsAtThePoleAndTheChairCanLeave) {
    const char* home = getenv("HX_HOME");
    ASSERT_NE(home, nullptr);
    colmap->loadColMap((std::string(home) + "/worlds/yard/yard").c_str());
    ASSERT_TRUE(colmap->isLoaded());
    // Where the circle stops (from a run of the yard).
    const matrix44 stop(-0.562113f, 0, 0.8271239f, 0, 0, 1, 0, 0, -0.8271239f, 0, -0.562113f, 0, 5.3689766f, 0,
                        15.154357f, 1);
    ASSERT_FALSE(touching(colmap, stop));
    auto* roller = static_cast<rwRoller*>(kernel->New("rwroller", "/sys/servers/roller", "nroot"));
    roller->setLinearVelocity(0.3f);
    roller->setAngularVelocity(5.0f);
    const struct {
        const char* name;
        int key;  // 0: the roller alone
    } inputs[] = {{"the roller", 0}, {"backward", N_KEY_DOWN}, {"right", N_KEY_RIGHT}};
    for (int skill = 0; skill <= 2; ++skill) {
        colmap->setSkill(skill);
        for (const auto& in : inputs) {
            const std::string name = "skill " + std::to_string(skill) + ", " + in.name;
            rwAvatar::ResetTickState();
            avatar->SetVelocities(0.0f, 0.0f);
            avatarNode->M(stop);
            avatar->SyncMatrices();
            if (in.key) keyDown(in.key);
            for (int i = 0; i < 150; ++i) avatar->Tick();
            if (in.key) keyUp(in.key);
            const matrix44 end = avatar->GetBodyMatrix();
            avatar->SyncMatrices();
            const float moved = (end.pos_component() - stop.pos_component()).len();
            const float turned = turnedDegrees(stop, end);
            EXPECT_FALSE(touching(colmap, end)) << name;
            if (in.key == 0 && skill > 0) {
                EXPECT_EQ(end, stop) << name << ": the contact stops the circle";
            } else {
                EXPECT_TRUE(moved > 0.2f || turned > 5.0f) << name << ": moved " << moved << ", turned " << turned;
            }
        }
    }
    roller->Release();
    script->Trigger();
}

}  // namespace

namespace {

// The middle of the chair (its footprint's centre) on the floor.
vector3 chairMiddle(const matrix44& body, float center) { return body.transform_coord(vector3(0.0f, 0.0f, center)); }

// The yard's north-east corridor (x 19 .. 22, 3 ft wide, between the 1 ft
// walls x 18 .. 19 and x 22 .. 23), the chair at (20.5, -18) facing north,
// as "/usr/share/avatar.setmatrix 1 0 0 0 0 1 0 0 0 0 1 0 20.5 0 -18 1"
// puts it.  Left is held from 0.8 s, backward from 2.15 s; left is let go
// at 3.7 s and backward at 8.7 s: the chair turns into both walls, and
// backing drives it on into them (at level 5 it came out through the east
// wall at (27.60, -5.91)).  At every level it stays between the walls, and
// turning right and backing then take it back down the corridor.
TEST_F(TouchTest, TurningAndBackingInTheYardCorridorStaysBetweenItsWalls) {
    const char* home = getenv("HX_HOME");
    ASSERT_NE(home, nullptr);
    colmap->loadColMap((std::string(home) + "/worlds/yard/yard").c_str());
    ASSERT_TRUE(colmap->isLoaded());
    for (int level = 1; level <= 5; ++level) {
        const std::string name = "level " + std::to_string(level);
        colmap->setSkill(level <= 2 ? 2 : level <= 4 ? 1 : 0);
        rwAvatar::ResetTickState();
        avatar->SetVelocities(0.0f, 0.0f);
        run("/usr/share/avatar.setmatrix 1 0 0 0 0 1 0 0 0 0 1 0 20.5 0 -18 1");
        avatar->SyncMatrices();
        float west = 20.5f, east = 20.5f;
        auto tick = [&] {
            avatar->Tick();
            const vector3 mid = chairMiddle(avatar->GetBodyMatrix(), colmap->getCenter());
            west = std::min(west, mid.x);
            east = std::max(east, mid.x);
        };
        for (int t = 1; t <= 1000; ++t) {
            if (t == 80) keyDown(N_KEY_LEFT);
            if (t == 215) keyDown(N_KEY_DOWN);
            if (t == 370) keyUp(N_KEY_LEFT);
            if (t == 870) keyUp(N_KEY_DOWN);
            tick();
        }
        const matrix44 wedged = avatar->GetBodyMatrix();
        EXPECT_GT(west, 19.0f) << name << ", at " << wedged.m[3][0] << " " << wedged.m[3][2];
        EXPECT_LT(east, 22.0f) << name << ", at " << wedged.m[3][0] << " " << wedged.m[3][2];
        // Out again: right until it faces north, then back a few feet down
        // the corridor (it ends at z = -9).
        keyDown(N_KEY_RIGHT);
        for (int t = 0; t < 500 && avatar->GetBodyMatrix().m[2][0] > 0.01f; ++t) tick();
        keyUp(N_KEY_RIGHT);
        keyDown(N_KEY_DOWN);
        for (int t = 0; t < 60; ++t) tick();
        keyUp(N_KEY_DOWN);
        for (int t = 0; t < 100; ++t) tick();
        const matrix44 out = avatar->GetBodyMatrix();
        EXPECT_GT(out.m[3][2], wedged.m[3][2] + 1.0f) << name << ": did not back away, at " << out.m[3][0] << " "
                                                       << out.m[3][2];
        EXPECT_GT(west, 19.0f) << name;
        EXPECT_LT(east, 22.0f) << name;
        avatar->SyncMatrices();
    }
}

// Level 5 pushes the chair away from what it touches; the push never takes
// it across a wall.  Thin walls (as thin as the map allows: 1 ft on a map of
// 1 ft sub-cells, 0.25 ft on one of 0.25 ft) lie across its way, beside it,
// in corners and with ends, and each key (and a turn with a drive) is held
// for 3 s: the chair's middle stays in the free space it started in, and no
// wall comes into its middle part.
TEST_F(TouchTest, AtLevelFiveThePushNeverCarriesTheChairAcrossAWall) {
    struct Wall {
        float x0, x1, z0, z1;
    };
    struct Place {
        const char* name;
        float sub;               // sub-cell size (ft); the map is 20 x 20 ft about the origin
        std::vector<Wall> walls;
        float x, z, yaw;         // the chair (yaw: degrees to the right)
    };
    const std::vector<Place> places = {
        {"3 ft corridor", 1.0f, {{-1, 0, -10, 10}, {3, 4, -10, 10}}, 1.5f, 0.0f, 0.0f},
        {"3 ft corridor, turned", 1.0f, {{-1, 0, -10, 10}, {3, 4, -10, 10}}, 1.5f, 0.0f, 20.0f},
        {"wall ahead", 1.0f, {{-10, 10, -4, -3}}, 1.5f, 0.0f, 0.0f},
        {"wall ahead, at an angle", 1.0f, {{-10, 10, -4, -3}}, 1.5f, 0.0f, 35.0f},
        {"wall behind", 1.0f, {{-10, 10, -4, -3}}, 1.5f, -6.0f, 0.0f},
        {"corner", 1.0f, {{-1, 0, -1, 10}, {-1, 10, -1, 0}}, 2.2f, 2.8f, -45.0f},
        {"corner, backing in", 1.0f, {{-1, 0, -1, 10}, {-1, 10, -1, 0}}, 2.2f, 2.8f, 135.0f},
        {"end of a wall beside", 1.0f, {{2, 3, -10, -1}}, 0.5f, 0.5f, 0.0f},
        {"thin wall ahead", 0.25f, {{-10, 10, -3.25f, -3.0f}}, 0.0f, 0.0f, 30.0f},
        {"thin corridor", 0.25f, {{-1.75f, -1.5f, -10, 10}, {1.5f, 1.75f, -10, 10}}, 0.0f, 0.0f, 0.0f},
        {"thin corner", 0.25f, {{-1.75f, -1.5f, -1.75f, 10}, {-1.75f, 10, -1.75f, -1.5f}}, 0.5f, 1.0f, -45.0f},
    };
    // Each map is walled in, 1 ft thick.
    const std::vector<Wall> border = {{-10, -9, -10, 10}, {9, 10, -10, 10}, {-10, 10, -10, -9}, {-10, 10, 9, 10}};
    const struct {
        const char* name;
        std::vector<int> keys;
    } inputs[] = {
        {"forward", {N_KEY_UP}},
        {"backward", {N_KEY_DOWN}},
        {"left", {N_KEY_LEFT}},
        {"right", {N_KEY_RIGHT}},
        {"left and forward", {N_KEY_LEFT, N_KEY_UP}},
        {"left and backward", {N_KEY_LEFT, N_KEY_DOWN}},
        {"right and forward", {N_KEY_RIGHT, N_KEY_UP}},
        {"right and backward", {N_KEY_RIGHT, N_KEY_DOWN}},
    };
    colmap->setSkill(0);
    for (const Place& p : places) {
        const int n = (int)std::lround(20.0f / p.sub);
        std::string pic = "extent -10 10 -10 10\n";
        for (int row = 0; row < n; ++row) {
            for (int col = 0; col < n; ++col) {
                const float x = -10.0f + (col + 0.5f) * p.sub, z = -10.0f + (row + 0.5f) * p.sub;
                bool blocked = false;
                for (const auto* walls : {&p.walls, &border})
                    for (const Wall& w : *walls) blocked = blocked || (x > w.x0 && x < w.x1 && z > w.z0 && z < w.z1);
                pic += blocked ? '#' : '.';
            }
            pic += "\n";
        }
        const std::string base = tmp.str() + "/walls";
        writeColMapPicture(pic, base);
        ASSERT_FALSE(HasFatalFailure()) << p.name;
        colmap->loadColMap(base.c_str());
        ASSERT_TRUE(colmap->isLoaded()) << p.name;
        const float c = colmap->getCenter();
        // The free sub-cells the chair's middle may reach: those joined to
        // the one it starts on.
        auto cellOf = [&](const vector3& v) {
            const int col = (int)std::floor((v.x + 10.0f) / p.sub), row = (int)std::floor((v.z + 10.0f) / p.sub);
            return (col < 0 || row < 0 || col >= n || row >= n) ? -1 : row * n + col;
        };
        auto freeCell = [&](int i) {
            return !colmap->testColPt(vector3(-10.0f + (i % n + 0.5f) * p.sub, 0.0f, -10.0f + (i / n + 0.5f) * p.sub));
        };
        const int first = cellOf(chairMiddle(placed(p.x, p.z, p.yaw), c));
        ASSERT_TRUE(first >= 0 && freeCell(first)) << p.name;
        std::vector<char> reach((size_t)n * n, 0);
        std::vector<int> todo{first};
        reach[first] = 1;
        while (!todo.empty()) {
            const int i = todo.back();
            todo.pop_back();
            const int col = i % n, row = i / n;
            const int next[4][2] = {{col - 1, row}, {col + 1, row}, {col, row - 1}, {col, row + 1}};
            for (const auto& q : next) {
                if (q[0] < 0 || q[1] < 0 || q[0] >= n || q[1] >= n) continue;
                const int j = q[1] * n + q[0];
                if (!reach[j] && freeCell(j)) {
                    reach[j] = 1;
                    todo.push_back(j);
                }
            }
        }
        for (const auto& in : inputs) {
            const std::string name = std::string(p.name) + ", " + in.name;
            rwAvatar::ResetTickState();
            avatar->SetVelocities(0.0f, 0.0f);
            avatarNode->M(placed(p.x, p.z, p.yaw));
            avatar->SyncMatrices();
            for (int key : in.keys) keyDown(key);
            int crossed = -1, walled = -1;
            for (int t = 1; t <= 300 && crossed < 0 && walled < 0; ++t) {
                avatar->Tick();
                const matrix44 b = avatar->GetBodyMatrix();
                const int at = cellOf(chairMiddle(b, c));
                if (at < 0 || !reach[at]) crossed = t;
                // The chair's middle line, its ends 0.35 ft inside the
                // footprint.
                for (float z = -1.4f; z <= 1.4f + 1e-4f; z += p.sub / 2)
                    if (colmap->testColPt(b.transform_coord(vector3(0.0f, 0.0f, c + z)))) walled = t;
            }
            for (int key : in.keys) keyUp(key);
            avatar->Tick();
            const matrix44 end = avatar->GetBodyMatrix();
            EXPECT_EQ(crossed, -1) << name << ": across a wall, at " << end.m[3][0] << " " << end.m[3][2];
            EXPECT_EQ(walled, -1) << name << ": a wall through the chair, at " << end.m[3][0] << " " << end.m[3][2];
            avatar->SyncMatrices();
        }
    }
}

}  // namespace
