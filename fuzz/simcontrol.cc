// The simulation server's control lines (simControl: fields, escapes and
// the base64 of sent files), as the server reads what clients send.
//
// Input: one line (without its line feed).  Properties checked beside "no
// crash, no leak, no undefined behaviour":
//   - a line that decodes encodes back into a line that decodes to the same
//     fields, and holds no line feed before its end;
//   - base64 that decodes encodes back to the same text.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "simcontrol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    if (simControl::decode(line, fields)) {
        HXFUZZ_CHECK(!fields.empty(), "a decoded line has no fields");
        const std::string again = simControl::encode(fields);
        HXFUZZ_CHECK(again.find('\n') == again.size() - 1, "an encoded line holds a line feed");
        std::vector<std::string> back;
        HXFUZZ_CHECK(simControl::decode(again.substr(0, again.size() - 1), back), "an encoded line does not decode");
        HXFUZZ_CHECK(back == fields, "fields changed on the way back");
    }
    std::string bytes;
    if (simControl::decodeBase64(line, bytes))
        HXFUZZ_CHECK(simControl::encodeBase64(bytes) == line, "base64 text changed on the way back");
    return 0;
}
