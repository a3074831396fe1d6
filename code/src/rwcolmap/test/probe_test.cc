// The difficulty probe: 80 rays around the chair, a far point 12 ft out on
// each, a near point 5 ft out on every odd one; 1 for a blocked far point and
// 2 for a blocked near point on each half.

#include "colmaptest.h"

using namespace cmtest;

namespace {

const float kCenter = -0.75f;

float rayAngle(int i) { return (float)((double)((float)i * 0.07853982f) + 0.03926991); }

// Probe point of ray i at distance d for a chair at (x0, z0) turned by yaw:
// origin (0, 0, center) and direction (sin a, 0, cos a) in the chair's
// frame, whose right axis is (cos, 0, -sin) and back axis (sin, 0, cos).
vector3 probe(int i, float d, float x0 = 0.0f, float z0 = 0.0f, float yaw = 0.0f) {
    float a = rayAngle(i);
    float lx = d * std::sin(a), lz = kCenter + d * std::cos(a);
    return vector3(x0 + lx * std::cos(yaw) + lz * std::sin(yaw), 0.0f, z0 - lx * std::sin(yaw) + lz * std::cos(yaw));
}

// 40 x 40 ft, sub-cells of 0.25 ft.
MapFixture probeMap() { return MapFixture(40, 40, -20.0f, 20.0f, -20.0f, 20.0f); }

TEST_F(ColMapTest, DifficultyTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> blocked;  // (ray, distance)
        int difficulty;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"left far", {{45, 12.0f}}, 1},
        {"left near", {{45, 5.0f}}, 2},
        {"left far and near", {{45, 12.0f}, {45, 5.0f}}, 3},
        {"left, different rays", {{41, 12.0f}, {79, 5.0f}}, 3},
        {"right far", {{0, 12.0f}}, 1},
        {"right near", {{39, 5.0f}}, 2},
        {"right far, left far", {{3, 12.0f}, {70, 12.0f}}, 2},
        {"right both, left far", {{3, 12.0f}, {3, 5.0f}, {40, 12.0f}}, 4},
        {"all four", {{1, 12.0f}, {1, 5.0f}, {77, 12.0f}, {77, 5.0f}}, 6},
        // Even rays have no near point.
        {"even ray at 5 ft", {{44, 5.0f}, {2, 5.0f}}, 0},
        // Points, not the space along the ray.
        {"between the points", {{45, 8.0f}, {3, 3.0f}, {60, 14.0f}}, 0},
    };
    for (const Case& c : cases) {
        MapFixture fixture = probeMap();
        for (auto& b : c.blocked) fixture.block(probe(b.first, b.second));
        load(fixture);
        EXPECT_EQ(map->difficultyTest(body(0.0f, 0.0f)), c.difficulty) << c.name;
        EXPECT_EQ(var("/sys/var/tmp_COL_DIFFICULTY"), c.difficulty) << c.name;
    }

    // The chair's own frame: the same probe points of a turned and moved
    // chair.
    const float x0 = 4.3f, z0 = -2.1f, yaw = 1.9f;
    MapFixture turned = probeMap();
    turned.block(probe(45, 12.0f, x0, z0, yaw));
    turned.block(probe(51, 5.0f, x0, z0, yaw));
    turned.block(probe(7, 5.0f, x0, z0, yaw));
    load(turned);
    EXPECT_EQ(map->difficultyTest(body(x0, z0, yaw)), 5);
    EXPECT_EQ(map->difficultyTest(body(x0, z0, yaw + 0.4f)), 0) << "turned away, the points miss the blocks";

    // Everything blocked but a disc of 4.5 ft around the rays' origin.
    MapFixture disc = probeMap();
    disc.blockWhere([](float x, float z) { return std::hypot(x, z - kCenter) > 4.5f; });
    load(disc);
    EXPECT_EQ(map->difficultyTest(body(0.0f, 0.0f)), 6);

    // Without a map the result is 0 and the variable is still set.
    map->deleteColMap();
    static_cast<nEnv*>(kernel->Lookup("/sys/var/tmp_COL_DIFFICULTY"))->SetI(77);
    EXPECT_EQ(map->difficultyTest(body(0.0f, 0.0f)), 0);
    EXPECT_EQ(var("/sys/var/tmp_COL_DIFFICULTY"), 0);
}

TEST_F(ColMapTest, ProbeMovesWithTheCentre) {
    // A block under ray 45's far point for centre -0.75 is missed when the
    // centre moves by half a foot.
    MapFixture fixture = probeMap();
    fixture.block(probe(45, 12.0f));
    load(fixture);
    EXPECT_EQ(map->difficultyTest(body(0.0f, 0.0f)), 1);
    map->setCenter(-0.25f);
    EXPECT_EQ(map->difficultyTest(body(0.0f, 0.0f)), 0);
    EXPECT_EQ(map->difficultyTest(body(0.0f, -0.5f)), 1);
}

}  // namespace
