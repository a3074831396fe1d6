// The landmark files: the world list "worlds:landmarks" and a user's
// records "users:<user>/landmarks", read by the landmark records, counted,
// added to and saved as a session does.
//
// Input: the world list, a line "--8<--", the user's records, a line
// "--8<--", then landmark names to find (one per line; the first line names
// the world, empty: the first world of the list).
// Properties beside "no crash, no leak, no undefined behaviour":
//   - no more landmarks are found than a world lists;
//   - after a find the landmark is found, and the records saved and read
//     again keep every count.

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file/nfileserver2.h"
#include "fuzzsupport.h"
#include "kernel/nkernelserver.h"
#include "rwnodes/rwlandmarkinformation.h"

namespace {

nKernelServer* theKernel() {
    static nKernelServer* kernel = [] {
        hxfuzz::quietLog();
        auto* k = new nKernelServer;
        k->GetFileServer()->SetHomeAssigns(hxfuzz::scratch());
        std::filesystem::create_directories(hxfuzz::scratchFile("worlds"));
        std::filesystem::create_directories(hxfuzz::scratchFile("users/fuzz"));
        return k;
    }();
    return kernel;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l) && out.size() < 16) out.push_back(l);
    return out;
}

// Landmark and world names come from the world's scripts; a key the
// settings file cannot hold (a line break in it, a leading "#") is refused
// with a warning and the find is not kept.
bool storable(const std::string& world, const std::string& name) {
    std::string key = world + "." + name;
    return key[0] != '#' && key.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nKernelServer* kernel = theKernel();
    std::vector<std::string> p = hxfuzz::parts(data, size, 3);
    hxfuzz::writeFile(hxfuzz::scratchFile("worlds/landmarks"), p[0]);
    hxfuzz::writeFile(hxfuzz::scratchFile("users/fuzz/landmarks"), p[1]);
    std::vector<std::string> names = lines(p[2]);

    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "fuzz");
    HXFUZZ_CHECK(info != nullptr, "no landmark records");
    std::string world = names.empty() ? std::string() : names[0];
    info->setCurrentWorld(world);
    const int listed = info->getNumLandmarks();
    HXFUZZ_CHECK(info->getNumLandmarksFound() <= listed, "more landmarks found than listed");

    for (size_t i = 1; i < names.size(); ++i) {
        info->setFound(names[i]);
        if (storable(world, names[i]))
            HXFUZZ_CHECK(info->isFound(names[i]), "a landmark just found is not found");
    }
    HXFUZZ_CHECK(info->getNumLandmarksFound() <= listed, "more landmarks found than listed");
    std::vector<int> counts;
    for (size_t i = 1; i < names.size(); ++i) counts.push_back(info->getFoundCount(names[i]));

    // Saved and read again by the next session's records.
    const bool saved = info->trySaveLandmarkInfo();
    rwLandmarkInformation::releaseInstance();
    if (!saved) return 0;
    info = rwLandmarkInformation::getInstance(kernel, "fuzz");
    info->setCurrentWorld(world);
    for (size_t i = 1; i < names.size(); ++i)
        HXFUZZ_CHECK(info->getFoundCount(names[i]) == counts[i - 1], "a count changed when the records were saved");
    rwLandmarkInformation::releaseInstance();
    return 0;
}
