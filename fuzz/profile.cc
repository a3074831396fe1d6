// The Rollway profile: the data server's loadProfile over a profile file in
// its data folder, then a short drive (the per-tick score arithmetic on the
// values read), saveProfile and a second loadProfile.
//
// Input: the bytes of "rollway_profile_<user>.cfg".
// Properties beside "no crash, no leak, no undefined behaviour":
//   - the highest level read is never below the level;
//   - what saveProfile wrote reads back as the same profile (the amounts
//     to the two decimals the file keeps).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "file/nfileserver2.h"
#include "fuzzsupport.h"
#include "kernel/nkernelserver.h"
#include "rwdataserver.h"

namespace {

rwDataServer* theServer() {
    static rwDataServer* server = [] {
        hxfuzz::quietLog();
        auto* kernel = new nKernelServer;
        kernel->GetFileServer()->SetHomeAssigns(hxfuzz::scratch());
        std::filesystem::create_directories(hxfuzz::scratchFile("data"));
        auto* s = static_cast<rwDataServer*>(kernel->New("rwdata", "/sys/servers/data"));
        s->setUser("fuzz");
        return s;
    }();
    return server;
}

// An amount as the file keeps it ("%2.2f").
bool sameAmount(float written, float read) {
    return std::fabs((double)written - (double)read) <= 0.006 + 1e-6 * std::fabs((double)written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rwDataServer* server = theServer();
    static const std::string file = hxfuzz::scratchFile("data/rollway_profile_fuzz.cfg");
    hxfuzz::writeFile(file, data, size);
    server->loadProfile();
    rwDataServer::Profile p = server->getProfile();
    HXFUZZ_CHECK(p.highestSkillLevel >= p.skillLevel, "the highest level read is below the level");
    server->isTimeForPerftest();
    server->getPerftestTime();

    // A little driving at every difficulty, with the score updated each tick.
    for (int i = 0; i < 70; ++i) server->sampleTick(12.0f, 0.0f, matrix44(), i / 10);
    if (!server->saveProfile()) return 0;
    const rwDataServer::Profile saved = server->getProfile();
    server->loadProfile();
    const rwDataServer::Profile back = server->getProfile();
    HXFUZZ_CHECK(back.totalTime == saved.totalTime && back.timeUntilPerftest == saved.timeUntilPerftest &&
                     back.skillLevel == saved.skillLevel && back.levelGoal == saved.levelGoal &&
                     back.levelDifficulty == saved.levelDifficulty && back.totalCrashes == saved.totalCrashes &&
                     back.highestSkillLevel == saved.highestSkillLevel,
                 "a saved profile reads back with other numbers");
    HXFUZZ_CHECK(sameAmount(saved.drivingCredit, back.drivingCredit) &&
                     sameAmount(saved.crashPenalty, back.crashPenalty) &&
                     sameAmount(saved.totalDistance, back.totalDistance),
                 "a saved profile reads back with other amounts");
    return 0;
}
