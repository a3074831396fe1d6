// The map shared by two threads: the tick's test (here a plain thread) runs
// while the main thread loads, deletes, saves and draws the map, and the
// tick's sound starts reach the main thread through the script server's
// queue.  Run it under ThreadSanitizer (-DHX_SANITIZE=thread).

#include <atomic>
#include <thread>

#include "colmaptest.h"
#include "gfx/ngfxserver.h"

using namespace cmtest;

namespace {

TEST_F(ColMapTest, SoundStartsFromTheTickRunOnTheMainThread) {
    RecordingSound* crash = makeSound("/usr/share/scene/sounds/collision/crash/headon/sound");
    MapFixture fixture(40, 40, -10.0f, 10.0f, -10.0f, 10.0f);
    fixture.blockRect(-10, 10, -10, -5);
    load(fixture);
    map->setSkill(2);
    std::thread t([&] {
        matrix44 m = body(0.0f, -2.49f);
        float lin = 5.0f, ang = 0.0f;
        map->checkForCollision(m, lin, ang);
    });
    t.join();
    EXPECT_EQ(crash->starts, 0) << "not run on the tick's thread";
    EXPECT_EQ(script->GetNumQueued(), 1u);
    script->Trigger();
    EXPECT_EQ(crash->starts, 1);
    EXPECT_EQ(script->GetNumQueued(), 0u);

    // A node that is gone by the time the line runs is skipped quietly.
    script->SetFailOnError(true);
    std::thread t2([&] {
        for (int i = 0; i < 20; ++i) {
            matrix44 m = body(0.0f, 0.0f);
            float lin = 5.0f, ang = 0.0f;
            map->checkForCollision(m, lin, ang);
        }
        matrix44 m = body(0.0f, -2.49f);
        float lin = 5.0f, ang = 0.0f;
        map->checkForCollision(m, lin, ang);
    });
    t2.join();
    EXPECT_EQ(script->GetNumQueued(), 1u);
    crash->Release();
    script->Trigger();
    EXPECT_EQ(script->GetNumQueued(), 0u);
    script->SetFailOnError(false);
}

TEST_F(ColMapTest, LoadsDeletesAndDrawingWhileTheTickTests) {
    MapFixture a(40, 40, -10.0f, 10.0f, -10.0f, 10.0f);
    a.blockRect(-10, 10, -10, -5);
    a.blockRect(4, 10, -10, 10);
    const std::string baseA = save(a, "a");
    MapFixture b(100, 80, -50.0f, 50.0f, -40.0f, 40.0f);
    b.blockRect(-50, 50, -40, -3);
    const std::string baseB = save(b, "b");

    RecordingData* data = makeData();
    makeSound("/usr/share/scene/sounds/collision/crash/headon/sound");
    makeSound("/usr/share/scene/sounds/collision/scrape/headon");
    auto* gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
    gfx->SetRecording(false);
    map->loadColMap(baseA.c_str());
    map->setVisualize(true);
    map->setSkill(0);

    // At least 3000 ticks, and on until the loads have gone round ten
    // times: on a busy machine the ticks could all be done before the
    // second load.
    const int minTicks = 3000, minRounds = 10;
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    int ticks = 0;
    std::thread tick([&] {
        for (int i = 0; i < minTicks || loads < minRounds; ++i) {
            // Driving back and forth into the wall ahead.
            float z = (i % 40) < 20 ? 0.0f : -2.6f;
            matrix44 m = body(0.0f, z, 0.01f * (i % 7));
            float lin = 5.0f, ang = 10.0f;
            map->checkForCollision(m, lin, ang);
            if (i % 50 == 0) map->setEditEnable((i / 50) % 2 == 0);
            map->setEditCursor(vector3(1.0f * (i % 9), 0.0f, 1.0f), (i % 3) == 0, (i % 3) == 1, (i % 5) == 0);
            if (i % 97 == 0) map->setEditTransform(vector3(0.01f, 0.01f, 0.0f), i % 2, 0, 0.05f);
            ticks = i + 1;
        }
        done = true;
    });
    while (!done) {
        switch (loads++ % 5) {
            case 0: map->loadColMap(baseB.c_str()); break;
            case 1: map->loadColMap(baseA.c_str()); break;
            case 2: map->deleteColMap(); break;
            case 3: map->saveColMap((dir + "/scratch").c_str()); break;
            default: map->loadColMap(); break;
        }
        map->render_colmap(gfx, matrix44());
        (void)map->testColPt(vector3(0.0f, 0.0f, -6.0f));
        (void)map->getHeader();
        map->setCenter(loads % 2 ? -0.75f : -0.7f);
        script->Trigger();
    }
    tick.join();
    script->Trigger();
    EXPECT_GE(loads, minRounds);
    EXPECT_EQ(data->samples.size(), (size_t)ticks);
    for (auto& s : data->samples) EXPECT_TRUE(std::isfinite(s.lin) && s.difficulty >= 0 && s.difficulty <= 6);
    EXPECT_EQ(script->GetNumQueued(), 0u);
}

}  // namespace
