// The collision test and response: the footprint, the classification of a
// contact, the response per skill level, the fall-back place of a stop,
// episodes with their sounds and data-server reports, and the per-tick
// sample.

#include "colmaptest.h"
#include "scene/n3dnode.h"

using namespace cmtest;

namespace {

// The footprint in the chair's frame (x, z before the centre offset).
const float kLocal[20][2] = {
    {-1.0f, -1.75f},  {1.0f, -1.75f},  {1.0f, 1.75f},  {-1.0f, 1.75f},  {-0.35f, -1.77f},
    {0.35f, -1.77f},  {1.02f, -0.75f}, {1.02f, 0.75f}, {-0.35f, 1.77f}, {0.35f, 1.77f},
    {-1.02f, -0.75f}, {-1.02f, 0.75f}, {-1.3f, -1.65f}, {-0.9f, -2.05f}, {0.9f, -2.05f},
    {1.3f, -1.65f},   {-1.3f, 1.65f},  {-0.9f, 2.05f},  {0.9f, 2.05f},   {1.3f, 1.65f},
};

// Response coefficients at the default centre.
const double K0 = 0.0009975, K1 = 0.0030025, K2 = 0.29975, K3 = 0.0040025;
const double K5 = 0.0019975, K6 = 0.40025;

// A 20 x 20 ft map of 0.125 ft sub-cells.
MapFixture emptyMap() { return MapFixture(40, 40, -10.0f, 10.0f, -10.0f, 10.0f); }

class ResponseTest : public ColMapTest {
protected:
    // A new map object (fresh episode state) with the map loaded.
    void fresh(const MapFixture& fixture, int skill) {
        map->Release();
        script->Trigger();
        map = static_cast<rwColMap*>(kernel->New("rwcolmap", "/sys/servers/colmap"));
        load(fixture);
        map->setSkill(skill);
    }
    void tick(matrix44& m, float& lin, float& ang) { map->checkForCollision(m, lin, ang); }
};

TEST_F(ResponseTest, FootprintFollowsTheBodyAndTheCentre) {
    load(emptyMap());
    const float x0 = 3.0f, z0 = -2.0f, yaw = 0.7f;
    for (float c : {-0.75f, -0.5f}) {
        map->setCenter(c);
        matrix44 m = body(x0, z0, yaw);
        float lin = 0.0f, ang = 0.0f;
        tick(m, lin, ang);
        for (int i = 0; i < 20; ++i) {
            // Right axis (cos, 0, -sin), back axis (sin, 0, cos).
            float lx = kLocal[i][0], lz = kLocal[i][1] + c;
            vector3 p = map->getFootprintPoint(i);
            EXPECT_NEAR(p.x, x0 + lx * std::cos(yaw) + lz * std::sin(yaw), 1e-5) << i;
            EXPECT_NEAR(p.z, z0 - lx * std::sin(yaw) + lz * std::cos(yaw), 1e-5) << i;
            EXPECT_NEAR(p.y, 0.0f, 1e-6);
        }
    }
}

// Which location and impact type a set of blocked footprint points gives,
// and which crash sound starts (skill 2: the first hit stops the chair).
TEST_F(ResponseTest, ClassificationOfContacts) {
    struct Case {
        std::vector<int> blocked;
        int location;  // 0: no hit
        int type;
        const char* sound;
    };
    const Case cases[] = {
        {{0}, 1, 0, "corner"},        {{0, 13}, 1, 1, "headon"},    {{0, 12}, 1, 2, "glance"},
        {{0, 12, 13}, 1, 3, "corner"}, {{1}, 2, 0, "corner"},        {{1, 14}, 2, 1, "headon"},
        {{1, 15}, 2, 2, "glance"},    {{2, 18}, 4, 1, "headon"},    {{2, 19}, 4, 2, "glance"},
        {{2, 18, 19}, 4, 3, "corner"}, {{3}, 3, 0, "corner"},        {{3, 17}, 3, 1, "headon"},
        {{3, 16}, 3, 2, "glance"},    {{4}, 5, 0, "headon"},        {{5}, 5, 0, "headon"},
        {{6}, 8, 0, "glance"},        {{7}, 8, 0, "glance"},        {{8}, 6, 0, "headon"},
        {{9}, 6, 0, "headon"},        {{10}, 7, 0, "glance"},       {{11}, 7, 0, "glance"},
        // Test order: corners FL, FR, RR, RL, then sides front, right, rear, left.
        {{0, 1}, 1, 0, "corner"},     {{2, 3}, 4, 0, "corner"},     {{1, 4}, 2, 0, "corner"},
        {{3, 10}, 3, 0, "corner"},    {{4, 6}, 5, 0, "headon"},     {{6, 8}, 8, 0, "glance"},
        {{8, 10}, 6, 0, "headon"},    {{5, 12, 13}, 5, 0, "headon"},
        // Neighbours alone are no contact.
        {{12, 13, 14, 15, 16, 17, 18, 19}, 0, 0, nullptr},
    };
    RecordingData* data = makeData();
    const char* kinds[3] = {"headon", "glance", "corner"};
    RecordingSound* crash[3];
    for (int k = 0; k < 3; ++k)
        crash[k] = makeSound(std::string("/usr/share/scene/sounds/collision/crash/") + kinds[k] + "/sound");

    const float x0 = 0.03f, z0 = 0.04f;
    for (const Case& c : cases) {
        std::string name;
        for (int p : c.blocked) name += std::to_string(p) + " ";
        MapFixture fixture = emptyMap();
        for (int p : c.blocked) fixture.block(x0 + kLocal[p][0], z0 + kLocal[p][1] - 0.75f);
        fresh(fixture, 2);
        data->clear();
        int before[3];
        for (int k = 0; k < 3; ++k) before[k] = crash[k]->starts;

        matrix44 m = body(x0, z0);
        float lin = 1.0f, ang = 0.0f;
        tick(m, lin, ang);
        if (c.location == 0) {
            EXPECT_TRUE(data->initials.empty()) << name;
            EXPECT_EQ(lin, 1.0f) << name;
            EXPECT_EQ(map->getFreeTicks(), 100) << name;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(crash[k]->starts, before[k]) << name;
            continue;
        }
        ASSERT_EQ(data->initials.size(), 1u) << name;
        EXPECT_EQ(data->initials[0].location, c.location) << name;
        EXPECT_EQ(data->initials[0].type, c.type) << name;
        EXPECT_EQ(lin, 0.0f) << name;
        EXPECT_EQ(map->getFreeTicks(), 0) << name;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(crash[k]->starts - before[k], std::string(kinds[k]) == c.sound ? 1 : 0) << name << kinds[k];
    }
}

// The response to one contact per skill level.  Each geometry puts one
// footprint point 0.01 ft inside an obstacle whose edge lies on a sub-cell
// boundary, so one correction frees the chair and the final matrix is that
// correction times the body.
TEST_F(ResponseTest, ResponsePerSkillLevel) {
    struct Rect {
        float x0, x1, z0, z1;
    };
    struct Case {
        const char* name;
        int skill;
        float x, z;                // chair position (no turn)
        float lin, ang;
        std::vector<Rect> walls;   // blocked sub-cell centres
        bool mirror;               // mirror the geometry in x
        int location, type;
        bool stop;
        double yaw, px, pz, linAfter, angAfter;  // for the unmirrored geometry
    };
    // Front-left corner: the corner (x0 - 1, z0 - 2.5) at x = -0.01; glance
    // neighbour inside the same wall; head-on neighbour free unless added.
    const Rect flWall{-5.0f, 0.0f, -2.75f, -2.25f};
    const Rect flHeadOn{0.0f, 0.125f, -2.875f, -2.75f};
    // Corner only, head-on neighbour beside it (chair at z = -0.05).
    const Rect flCornerOnly{-5.0f, 0.0f, -2.6f, -2.52f};
    // Rear-left corner (x0 - 1, z0 + 1.0) and its glance neighbour.
    const Rect rlWall{-5.0f, 0.0f, 0.75f, 1.25f};
    const double L = 5.0, W = 20.0, B = 0.02;
    const double Lr = -5.0;
    const Case cases[] = {
        // Glancing front-left contact (type 2).
        {"FL glance skill 0", 0, 0.99f, 0.0f, 5, 20, {flWall}, false, 1, 2, false,
         -0.001 * L, K1 * L + B + 0.002, 0.008 * L + 0.003, L * 0.6, W * K2},
        {"FL glance skill 1", 1, 0.99f, 0.0f, 5, 20, {flWall}, false, 1, 2, false,
         0.0, K3 * L + B + 0.002, 0.009 * L + B + 0.003, L * 0.6, W * 0.4},
        {"FL glance skill 2", 2, 0.99f, 0.0f, 5, 20, {flWall}, false, 1, 2, true, 0, 0, 0, 0, 0},
        {"FL glance skill 3", 3, 0.99f, 0.0f, 5, 20, {flWall}, false, 1, 2, false,
         -0.001 * L, K1 * L + B + 0.002, 0.008 * L + 0.003, L * 0.6, W * K2},
        {"FR glance skill 0", 0, 0.99f, 0.0f, 5, 20, {flWall}, true, 2, 2, false,
         -0.001 * L, K1 * L + B + 0.002, 0.008 * L + 0.003, L * 0.6, W * K2},
        {"FR glance skill 1", 1, 0.99f, 0.0f, 5, 20, {flWall}, true, 2, 2, false,
         0.0, K3 * L + B + 0.002, 0.009 * L + B + 0.003, L * 0.6, W * 0.4},
        // Both neighbours (type 3): the corner row, or a stop at skill 1.
        {"FL both skill 0", 0, 0.99f, 0.0f, 5, 20, {flWall, flHeadOn}, false, 1, 3, false,
         0.0, K3 * L + B + 0.002, 0.009 * L + B + 0.003, L * 0.5, W * 0.4},
        {"FL both skill 1", 1, 0.99f, 0.0f, 5, 20, {flWall, flHeadOn}, false, 1, 3, true, 0, 0, 0, 0, 0},
        // Head-on neighbour only (type 1).
        {"FL head-on skill 0", 0, 0.99f, -0.05f, 5, 20, {flCornerOnly, flHeadOn}, false, 1, 1, false,
         K0 * L, 0.009 * L + 0.002, 0.009 * L + B + 0.003, L * 0.2, W * 0.3},
        {"FL head-on skill 1", 1, 0.99f, -0.05f, 5, 20, {flCornerOnly, flHeadOn}, false, 1, 1, true, 0, 0, 0, 0, 0},
        // Reversing into the rear-left corner with its glance neighbour:
        // pushed right and forward.
        {"RL glance skill 0", 0, 0.99f, 0.0f, -5, 20, {rlWall}, false, 3, 2, false,
         -(0.001 * Lr), -(K5 * Lr - B - 0.002), 0.008 * Lr - 0.003, Lr * 0.6, W * K6},
        {"RR glance skill 0", 0, 0.99f, 0.0f, -5, 20, {rlWall}, true, 4, 2, false,
         -(0.001 * Lr), -(K5 * Lr - B - 0.002), 0.008 * Lr - 0.003, Lr * 0.6, W * K6},
        // Sides: the front side at L = 5, W = 0 is pushed back 0.052 ft.
        {"front skill 0", 0, 0.0f, -2.49f, 5, 0, {{-10, 10, -10, -5}}, false, 5, 0, false,
         0.0, 0.0, 0.052, 0.0, 0.0},
        {"front skill 1", 1, 0.0f, -2.49f, 5, 10, {{-10, 10, -10, -5}}, false, 5, 0, false,
         0.0, 0.0, 0.05 + 0.01 + 0.002, 0.0, 3.0},
        {"front skill 2", 2, 0.0f, -2.49f, 5, 10, {{-10, 10, -10, -5}}, false, 5, 0, true, 0, 0, 0, 0, 0},
        {"rear skill 0", 0, 0.0f, 3.99f, -5, 10, {{-10, 10, 5, 10}}, false, 6, 0, false,
         0.0, 0.0, -0.05 - 0.01 - 0.002, 0.0, 3.0},
        {"left skill 0", 0, -3.99f, 0.0f, 5, 10, {{-10, -5, -10, 10}}, false, 7, 0, false,
         0.0, 0.05 + 0.01 + 0.002, 0.0, 5.0, 3.0},
        {"left reversing", 0, -3.99f, 0.0f, -5, -10, {{-10, -5, -10, 10}}, false, 7, 0, false,
         0.0, 0.05 + 0.01 + 0.002, 0.0, -5.0, -3.0},
        {"right skill 0", 0, -3.99f, 0.0f, 5, 10, {{-10, -5, -10, 10}}, true, 8, 0, false,
         0.0, 0.05 + 0.01 + 0.002, 0.0, 5.0, 3.0},
    };
    RecordingData* data = makeData();
    for (const Case& c : cases) {
        const float s = c.mirror ? -1.0f : 1.0f;
        MapFixture fixture = emptyMap();
        for (const Rect& r : c.walls) {
            if (c.mirror)
                fixture.blockRect(-r.x1, -r.x0, r.z0, r.z1);
            else
                fixture.blockRect(r.x0, r.x1, r.z0, r.z1);
        }
        // Mirrored walls take the sub-cells right of the edge: their centres
        // lie in (0, 5], so the mirrored chair's point is 0.01 inside too.
        fresh(fixture, c.skill);
        data->clear();
        const matrix44 before = body(-7.0f, 7.0f, 0.3f);
        map->resetResultMatrix(before);

        const matrix44 m0 = body(s * c.x, c.z);
        matrix44 m = m0;
        float lin = c.lin, ang = s * c.ang;
        tick(m, lin, ang);

        ASSERT_EQ(data->initials.size(), 1u) << c.name;
        EXPECT_EQ(data->initials[0].location, c.location) << c.name;
        EXPECT_EQ(data->initials[0].type, c.type) << c.name;
        EXPECT_FLOAT_EQ(data->initials[0].lin, c.lin) << c.name << ": the velocities before the response";
        if (c.stop) {
            EXPECT_EQ(lin, 0.0f) << c.name;
            EXPECT_EQ(ang, 0.0f) << c.name;
            EXPECT_EQ(m, before) << c.name << ": the chair stays where the last test left it";
            continue;
        }
        matrix44 corr;
        corr.rotate_y((float)(s * c.yaw));
        corr.m[3][0] += (float)(s * c.px);
        corr.m[3][2] += (float)c.pz;
        const matrix44 expect = corr * m0;
        EXPECT_TRUE(m.isequal(expect, 1e-5f)) << c.name << ": at " << m.m[3][0] << ", " << m.m[3][2] << " expected "
                                               << expect.m[3][0] << ", " << expect.m[3][2];
        EXPECT_NEAR(lin, c.linAfter, 1e-5) << c.name;
        EXPECT_NEAR(ang, s * c.angAfter, 1e-5) << c.name;
        EXPECT_EQ(map->getResultMatrix(), m) << c.name;
        // The corrected chair is free: the next tick there changes nothing.
        matrix44 again = m;
        float l2 = lin, a2 = ang;
        tick(again, l2, a2);
        EXPECT_EQ(again, m) << c.name;
        EXPECT_EQ(l2, lin) << c.name;
    }
    // The rear-left glance pushes right (+x) and forward (-z) when reversing.
    EXPECT_GT(-(K5 * Lr - B - 0.002), 0.0);
    EXPECT_LT(0.008 * Lr - 0.003, 0.0);
}

TEST_F(ResponseTest, StopKeepsThePreviousPlace) {
    MapFixture fixture = emptyMap();
    fixture.blockRect(-10, 10, -10, -5);
    const matrix44 free1 = body(0.0f, 0.0f);
    const matrix44 inWall = body(0.0f, -2.7f);

    // A node the avatar shows: loading takes its place as the fall-back.
    n3DNode* avatar = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar"));
    avatar->Txyz(1.0f, 0.0f, 2.0f);
    load(fixture);
    map->setSkill(2);
    matrix44 m = inWall;
    float lin = 5.0f, ang = 10.0f;
    map->checkForCollision(m, lin, ang);
    EXPECT_EQ(m, avatar->GetM()) << "a stop right after loading keeps the avatar where it stands";
    EXPECT_EQ(lin, 0.0f);
    EXPECT_EQ(ang, 0.0f);

    // After a free tick a stop returns to that tick's place.
    m = free1;
    lin = 5.0f;
    map->checkForCollision(m, lin, ang);
    EXPECT_EQ(m, free1);
    m = inWall;
    map->checkForCollision(m, lin, ang);
    EXPECT_EQ(m, free1);

    // The avatar was put elsewhere by a script: the stop keeps it there.
    const matrix44 moved = body(-4.0f, 3.0f, 1.0f);
    map->resetResultMatrix(moved);
    m = inWall;
    map->checkForCollision(m, lin, ang);
    EXPECT_EQ(m, moved);

    // Without an avatar node, a new map forgets the old place: the stop
    // keeps the matrix it was given rather than jumping back.
    avatar->Release();
    script->Trigger();
    map->loadColMap(map->getMapName().c_str());
    m = inWall;
    map->checkForCollision(m, lin, ang);
    EXPECT_EQ(m, inWall);
    EXPECT_EQ(lin, 0.0f);
}

// A stop holds the chair where it stood before the move; where that place
// is itself in contact (a script put the chair there, a map was edited
// under it), every move from it would be stopped.  There, at every skill
// level, the contact is answered with the push of its row as if the chair
// had driven into it: a chair backing away from a wall ahead, or driving
// away from one behind, is pushed further away, never into the wall.
TEST_F(ResponseTest, FromAPlaceInContactTheChairIsPushedOut) {
    struct Case {
        const char* name;
        int skill;
        bool wallAhead;
        float lin;
    };
    const Case cases[] = {
        {"backing from a wall ahead, skill 0", 0, true, -1.0f},
        {"backing from a wall ahead, skill 1", 1, true, -1.0f},
        {"backing from a wall ahead, skill 2", 2, true, -1.0f},
        {"driving away from a wall behind, skill 0", 0, false, 1.0f},
        {"driving away from a wall behind, skill 1", 1, false, 1.0f},
        {"driving away from a wall behind, skill 2", 2, false, 1.0f},
    };
    for (const Case& c : cases) {
        MapFixture fixture = emptyMap();
        if (c.wallAhead) {
            fixture.blockRect(-10, 10, -10, -5);  // z < -5
        } else {
            fixture.blockRect(-10, 10, 5, 10);    // z >= 5
        }
        fresh(fixture, c.skill);
        // The front side points (2.52 ft ahead) or the rear ones (1.02 ft
        // behind) 0.015 ft into the wall, the corners 0.02 ft nearer (out);
        // the tick's move of 0.01 * L leaves the side points in.
        const matrix44 start = c.wallAhead ? body(0.0f, -2.495f) : body(0.0f, 3.995f);
        map->resetResultMatrix(start);
        matrix44 moved = start;
        moved.m[3][2] -= 0.01f * c.lin;
        matrix44 m = moved;
        float lin = c.lin, ang = 0.0f;
        tick(m, lin, ang);
        // The front or rear row with |L|: 0.01 * 1 + 0.002 away from the wall.
        matrix44 expect = moved;
        expect.m[3][2] += c.wallAhead ? 0.012f : -0.012f;
        EXPECT_TRUE(m.isequal(expect, 1e-5f)) << c.name << ": at z " << m.m[3][2] << ", expected " << expect.m[3][2];
        EXPECT_EQ(lin, 0.0f) << c.name;
        for (int i = 0; i < 12; ++i) EXPECT_FALSE(map->testColPt(map->getFootprintPoint(i))) << c.name << " point " << i;
        // Free again, the next contact is answered as the skill says.
        matrix44 again = m;
        again.m[3][2] += c.wallAhead ? -0.05f : 0.05f;
        float l2 = c.wallAhead ? 5.0f : -5.0f, a2 = 0.0f;
        tick(again, l2, a2);
        if (c.skill == 2) {
            EXPECT_EQ(again, m) << c.name << ": the next contact stops the chair at its free place";
        }
    }
}

TEST_F(ResponseTest, NoMapOrTestOffLeavesTheChairAlone) {
    RecordingData* data = makeData();
    // No map: nothing changes, the sample still comes with difficulty 0.
    matrix44 m = body(1.0f, 2.0f, 0.5f);
    float lin = 3.0f, ang = 4.0f;
    map->checkForCollision(m, lin, ang);
    EXPECT_EQ(m, body(1.0f, 2.0f, 0.5f));
    EXPECT_EQ(lin, 3.0f);
    EXPECT_EQ(ang, 4.0f);
    ASSERT_EQ(data->samples.size(), 1u);
    EXPECT_EQ(data->samples[0].difficulty, 0);
    EXPECT_EQ(data->samples[0].lin, 3.0f);
    EXPECT_EQ(data->samples[0].body, m);
    EXPECT_EQ(var("/sys/var/tmp_COL_DIFFICULTY"), 0);
    EXPECT_TRUE(data->initials.empty());

    // Test switched off: the chair drives through walls, no episode, the
    // probe still measures.
    MapFixture fixture = emptyMap();
    fixture.blockRect(-10, 10, -10, -5);
    load(fixture);
    map->setSkill(2);
    map->setEnable(false);
    m = body(0.0f, -2.7f);
    lin = 5.0f;
    map->checkForCollision(m, lin, ang);
    EXPECT_EQ(m, body(0.0f, -2.7f));
    EXPECT_EQ(lin, 5.0f);
    EXPECT_EQ(map->getResultMatrix(), m);
    EXPECT_TRUE(data->initials.empty());
    EXPECT_EQ(map->getFreeTicks(), 100);
    ASSERT_EQ(data->samples.size(), 2u);
    EXPECT_EQ(data->samples[1].difficulty, 6) << "the wall is less than 5 ft ahead on both halves";
    EXPECT_EQ(var("/sys/var/tmp_COL_DIFFICULTY"), 6);
}

TEST_F(ResponseTest, DeepInsideAnObstacleEndsTheTick) {
    MapFixture fixture = emptyMap();
    fixture.blockRect(-10, 10, -10, 10);
    load(fixture);
    map->setSkill(0);
    matrix44 m = body(0.0f, 0.0f);
    float lin = 5.0f, ang = 30.0f;
    for (int t = 0; t < 3; ++t) {
        map->checkForCollision(m, lin, ang);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(m.m[i][j]));
        EXPECT_TRUE(std::isfinite(lin));
    }
    EXPECT_EQ(map->getFreeTicks(), 0);
}

// Episodes: a hit after more than 15 free ticks starts one (initial values,
// crash sound); 15 colliding ticks turn the scrape sound on; the episode is
// logged after 15 free ticks and the scrape sound goes off one tick later.
TEST_F(ResponseTest, EpisodesSoundsAndReports) {
    RecordingData* data = makeData();
    RecordingSound* crash = makeSound("/usr/share/scene/sounds/collision/crash/headon/sound");
    RecordingSound* scrape = makeSound("/usr/share/scene/sounds/collision/scrape/headon");
    RecordingSound* glance = makeSound("/usr/share/scene/sounds/collision/crash/glance/sound");
    n3DNode* avatar = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar"));
    avatar->Txyz(0.5f, 0.0f, 0.25f);

    MapFixture fixture = emptyMap();
    fixture.blockRect(-10, 10, -10, -5);  // a wall ahead
    load(fixture);
    map->setSkill(2);
    auto hit = [&](float lin = 5.0f, float ang = 3.0f) {
        matrix44 m = body(0.0f, -2.49f);  // front side 0.01 ft inside the wall
        map->checkForCollision(m, lin, ang);
    };
    auto free = [&]() {
        matrix44 m = body(0.0f, 0.0f);
        float lin = 5.0f, ang = 3.0f;
        map->checkForCollision(m, lin, ang);
    };

    hit(5.0f, 3.0f);
    ASSERT_EQ(data->initials.size(), 1u);
    EXPECT_EQ(data->initials[0].location, 5);
    EXPECT_EQ(data->initials[0].type, 0);
    EXPECT_EQ(data->initials[0].lin, 5.0f);
    EXPECT_EQ(data->initials[0].ang, 3.0f);
    EXPECT_EQ(data->initials[0].body, avatar->GetM()) << "the avatar node's matrix";
    EXPECT_EQ(data->events, (std::vector<std::string>{"initial 5 0", "sample"}));
    EXPECT_EQ(crash->starts, 1);
    EXPECT_EQ(glance->starts, 0);
    EXPECT_EQ(var("/sys/var/tmp_NO_COL"), 100) << "the free ticks before this tick";
    EXPECT_EQ(var("/sys/var/tmp_COL_SCRAPE"), 1);

    for (int t = 2; t <= 14; ++t) hit();
    EXPECT_TRUE(scrape->calls.empty());
    hit();  // the 15th colliding tick
    EXPECT_EQ(scrape->calls, (std::vector<std::string>{"on"}));
    EXPECT_EQ(var("/sys/var/tmp_COL_SCRAPE"), 15);
    hit();
    EXPECT_EQ(data->initials.size(), 1u) << "the contact goes on";
    EXPECT_EQ(crash->starts, 1);

    for (int t = 1; t <= 14; ++t) free();
    EXPECT_EQ(data->logged, 0);
    EXPECT_EQ(map->getFreeTicks(), 14);
    data->clear();
    free();  // the 15th free tick ends the episode
    EXPECT_EQ(data->logged, 1);
    EXPECT_EQ(data->events, (std::vector<std::string>{"logged", "sample"}));
    EXPECT_EQ(scrape->calls, (std::vector<std::string>{"on"}));
    free();  // one tick later the scrape sound stops
    EXPECT_EQ(scrape->calls, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(var("/sys/var/tmp_COL_SCRAPE"), 0);
    EXPECT_EQ(var("/sys/var/tmp_NO_COL"), 15);
    EXPECT_EQ(data->logged, 1);

    // Sixteen free ticks in all, then a hit: a new episode.
    hit();
    EXPECT_EQ(data->initials.size(), 1u);
    EXPECT_EQ(crash->starts, 2);
    // Ten free ticks, then a hit: the same episode, silently.
    for (int t = 0; t < 10; ++t) free();
    hit();
    EXPECT_EQ(data->initials.size(), 1u);
    EXPECT_EQ(crash->starts, 2);
    EXPECT_EQ(map->getFreeTicks(), 0);
    EXPECT_EQ(data->logged, 1);

    // Free ticks count up to 100 and stop there.
    for (int t = 0; t < 120; ++t) free();
    EXPECT_EQ(map->getFreeTicks(), 100);
    EXPECT_EQ(data->logged, 2);

    // Every tick since the clear gave one sample.
    EXPECT_EQ(data->samples.size(), 2u + 1u + 10u + 1u + 120u);

    // Missing sound nodes: no sound, the episode logic goes on.
    crash->Release();
    scrape->Release();
    script->Trigger();
    data->clear();
    hit();
    EXPECT_EQ(data->initials.size(), 1u);
}

}  // namespace
