#ifndef RWDATA_TEST_H
#define RWDATA_TEST_H
// Shared fixture of the rwdata tests: a kernel with the Tcl script server,
// a home folder of its own, a manual clock (UTC), and a "skill::set_level"
// that notes its calls.

#include <gtest/gtest.h>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "rwdataserver.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "testutil.h"

namespace rwtest {

using namespace hxtest;

// A body matrix placed at (x, y, z).
inline matrix44 at(float x, float z, float y = 0.0f) {
    matrix44 m;
    m.M(4, 1) = x;
    m.M(4, 2) = y;
    m.M(4, 3) = z;
    return m;
}

class RwDataTest : public EngineTest {
protected:
    void SetUp() override {
        useUtc();
        EngineTest::SetUp();
        kernel->GetFileServer()->SetHomeAssigns(home.str());
        run("namespace eval skill {}; set ::levels {}; proc skill::set_level {level best} {lappend ::levels \"$level $best\"}");
    }
    void TearDown() override {
        rwLandmarkInformation::releaseInstance();
        EngineTest::TearDown();
    }
    rwDataServer* make() {
        auto* s = static_cast<rwDataServer*>(kernel->New("rwdata", "/sys/servers/data"));
        s->setClock(&clock);
        return s;
    }
    // The "skill::set_level" calls since the last look.
    std::string levels() {
        std::string r = run("set ::levels");
        run("set ::levels {}");
        return r;
    }
    // n ticks of the collision map at a linear velocity and difficulty.
    static void drive(rwDataServer* s, int n, float lin, int difficulty = 0) {
        for (int i = 0; i < n; ++i) s->sampleTick(lin, 0.0f, matrix44(), difficulty);
    }
    fs::path dataDir() { return home.path / "data"; }
    fs::path profileFile(const std::string& user) { return dataDir() / ("rollway_profile_" + user + ".cfg"); }

    TempDir home{"rwdata"};
    hxManualClock clock{utc(2024, 3, 5, 14, 7, 9), 250};
};

}  // namespace rwtest

#endif
