// The broad phase finds exactly the pairs, in exactly the order, that a
// test of every pair of bounding spheres finds: on awkward scenes (touching
// exactly, coincident, tiny, huge, infinite and broken values) and on
// random ones that move between calls, grow and shrink.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "collide/ncollidebroadphase.h"

namespace {

using Sphere = nCollideBroadPhase::Sphere;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

Pairs everyPair(const std::vector<Sphere>& s) {
    Pairs out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!s[i].geometry) continue;
        for (size_t j = i + 1; j < s.size(); ++j) {
            if (!s[j].geometry) continue;
            vector3 d = s[j].c - s[i].c;
            float rs = s[i].r + s[j].r;
            if (d.len_squared() <= rs * rs) out.emplace_back((uint32_t)i, (uint32_t)j);
        }
    }
    return out;
}

Sphere sp(float x, float y, float z, float r, bool geometry = true) { return Sphere{vector3(x, y, z), r, geometry}; }

TEST(CollideBroadPhase, AwkwardScenesGiveThePairsOfTheFullTest) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Sphere> spheres;
        size_t expectPairs;  // 0: only as the full test says
    } cases[] = {
        {"empty", {}, 0},
        {"one", {sp(0, 0, 0, 1)}, 0},
        {"touching exactly on each axis and a diagonal",
         {sp(0, 0, 0, 1), sp(2, 0, 0, 1), sp(0, 10, 0, 1), sp(0, 12, 0, 1), sp(0, 0, -20, 1), sp(0, 0, -22, 1),
          sp(30, 0, 0, 2), sp(33, 4, 0, 3), sp(40, 0, 0, 1), sp(42.0001f, 0, 0, 0.9999f)},
         4},
        {"apart by a hair", {sp(0, 0, 0, 1), sp(2.0001f, 0, 0, 1)}, 0},
        {"coincident points of radius 0", {sp(5, 5, 5, 0), sp(5, 5, 5, 0), sp(5, 5, 5, 0)}, 3},
        {"tiny offsets whose squares vanish", {sp(0, 0, 0, 0), sp(1e-25f, 0, 0, 0), sp(0, 3e-23f, 0, 0), sp(1e-18f, 0, 0, 0)}, 0},
        {"a column along y (one axis only)", {sp(0, 0, 0, 1), sp(0, 1.5f, 0, 1), sp(0, 3, 0, 1), sp(0, 4.5f, 0, 1)}, 3},
        {"no geometry takes part", {sp(0, 0, 0, 1, false), sp(0, 0, 0, 1), sp(0.5f, 0, 0, 1, false)}, 0},
        {"broken and infinite values",
         {sp(nan, 0, 0, 1), sp(0, 0, 0, nan), sp(0, 0, 0, inf), sp(10, 0, 0, 1), sp(inf, 0, 0, 1), sp(1e30f, 0, 0, 1),
          sp(-3e38f, 0, 0, 2e19f), sp(3e38f, 0, 0, 2e19f), sp(1, 1, 1, -1), sp(1.5f, 1, 1, 0)},
         0},
        {"huge but finite scene", {sp(1e17f, 0, 0, 1e17f), sp(2.9e17f, 0, 0, 1e17f), sp(-1e17f, 5e16f, 0, 1e16f)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nCollideBroadPhase bp;
        Pairs got;
        bp.Find(c.spheres, got);
        Pairs want = everyPair(c.spheres);
        EXPECT_EQ(got, want);
        if (c.expectPairs) {
            EXPECT_EQ(got.size(), c.expectPairs);
        }
        // Asked again: the same.
        bp.Find(c.spheres, got);
        EXPECT_EQ(got, want);
    }
}

TEST(CollideBroadPhase, RandomScenesThatMoveGrowAndShrink) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    nCollideBroadPhase bp;  // one for all: what it keeps between calls must never mislead it
    size_t totalPairs = 0;
    for (int scene = 0; scene < 40; ++scene) {
        const int n = (int)(unit(rng) * 400.0f);
        const float extent = 5.0f + unit(rng) * 200.0f;
        const bool flat = scene % 3 == 0;  // spread on a floor: y hardly varies
        std::vector<Sphere> s;
        for (int i = 0; i < n; ++i)
            s.push_back(sp(unit(rng) * extent, flat ? unit(rng) * 0.1f : unit(rng) * extent, unit(rng) * extent,
                           0.2f + unit(rng) * 3.0f, unit(rng) > 0.05f));
        for (int frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(testing::Message() << "scene " << scene << " frame " << frame << " of " << s.size());
            Pairs got;
            bp.Find(s, got);
            Pairs want = everyPair(s);
            ASSERT_EQ(got, want);
            totalPairs += want.size();
            // Move everything a little, and then: swap the places of a few
            // (the kept tree no longer fits them), switch one sphere off
            // and another on, move everything a lot, drop one and add one,
            // add one.
            for (Sphere& x : s) x.c += vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f) * 0.5f;
            if (s.size() < 2) continue;
            auto any = [&] { return (size_t)(unit(rng) * (float)(s.size() - 1)); };
            switch (frame) {
                case 1:
                    for (size_t k = 0; k < s.size() / 20 + 1; ++k) std::swap(s[any()].c, s[any()].c);
                    break;
                case 2: {
                    size_t off = any(), on = any();
                    for (size_t k = 0; k < s.size() && (!s[off].geometry || s[on].geometry); ++k) {
                        off = (off + 1) % s.size();
                        if (s[on].geometry) on = (on + 1) % s.size();
                    }
                    s[off].geometry = false;
                    s[on].geometry = true;
                    break;
                }
                case 3:
                    for (Sphere& x : s) x.c += vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f) * extent;
                    break;
                case 4:
                    s.erase(s.begin() + (long)any());
                    s.push_back(sp(unit(rng) * extent, unit(rng) * extent, unit(rng) * extent, 1.0f));
                    break;
                default:
                    s.push_back(sp(unit(rng) * extent, unit(rng) * extent, unit(rng) * extent, 1.0f));
                    break;
            }
        }
    }
    EXPECT_GT(totalPairs, 1000u);  // the scenes did touch
}

}  // namespace
