// The simulation server's file store (simFileStore) as a user's file
// reaches it: base64 text in pieces of any size, as the connection's bytes
// come, decoded and written on the store's thread.
//
// Input: a first byte (the pieces' length, 1 to 256), then the text.
// Properties beside "no crash, no leak, no undefined behaviour":
//   - the file is stored exactly when the whole text (one trailing carriage
//     return dropped) is base64 that simControl::decodeBase64 takes, within
//     the largest file, and what is stored is what that decodes to;
//   - a refused file leaves the one stored before as it was, and no file
//     of its own.

#include <poll.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "simcontrol.h"
#include "simfilestore.h"

namespace {

const uint64_t kMaxFile = 4096;

simFileStore& theStore() {
    static simFileStore* store = new simFileStore({hxfuzz::scratchFile("files"), kMaxFile, 1u << 20, 1u << 22});
    return *store;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = (size_t)data[0] + 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    simFileStore& store = theStore();
    const std::string dir = hxfuzz::scratchFile("files") + "/u", file = dir + "/f";
    const std::string before = readFile(file);

    const uint64_t ticket = store.begin("u", "f");
    for (size_t at = 0; at < text.size(); at += piece)
        store.feed(ticket, text.data() + at, std::min(piece, text.size() - at));
    store.end(ticket);
    simFileStore::Result result;
    for (bool done = false; !done;) {
        pollfd p = {store.fd(), POLLIN, 0};
        HXFUZZ_CHECK(poll(&p, 1, 10000) == 1, "the store does not answer");
        for (const simFileStore::Result& r : store.take()) {
            HXFUZZ_CHECK(r.ticket == ticket, "a result for another file");
            if (r.outcome == simFileStore::Outcome::Drained) continue;
            result = r;
            done = true;
        }
    }

    std::string whole = text;
    if (!whole.empty() && whole.back() == '\r') whole.pop_back();
    std::string bytes;
    const bool fits = simControl::decodeBase64(whole, bytes) && bytes.size() <= kMaxFile;
    HXFUZZ_CHECK(fits == (result.outcome == simFileStore::Outcome::Stored), "stored when it should not be, or not when it should");
    if (fits) {
        HXFUZZ_CHECK(result.size == bytes.size(), "the size answered is not the file's");
        HXFUZZ_CHECK(readFile(file) == bytes, "the file stored is not what was sent");
    } else {
        HXFUZZ_CHECK(result.answer == "bad file bytes" || result.answer == "file too large", "an unexpected refusal");
        HXFUZZ_CHECK(readFile(file) == before, "a refused file changed the one stored");
    }
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.path().filename() == "f" ? 0 : 1;
    HXFUZZ_CHECK(entries == 0, "a file left behind");
    return 0;
}
