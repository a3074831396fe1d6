// The Rollway profile reader: the data server's loadProfile over a profile
// file in its data folder.
//
// Input: the bytes of "rollway_profile_<user>.cfg".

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
    return 0;
}
