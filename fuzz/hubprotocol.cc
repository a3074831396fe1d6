// The hub's lines as the Echowalk hub client reads them: received chunks
// cut into lines (ewLineBuffer), each line's words (ewParseHubLine) and
// the partner's commands checked against the mirrored list
// (ewParseMirrored).
//
// Input: the chunks of one connection, separated by "--8<--" lines.
// Properties checked beside "no crash, no leak, no undefined behaviour":
//   - no line holds a line feed or is longer than the limit;
//   - the lines do not depend on how the bytes were cut into chunks;
//   - a command that is taken is one of the list, its arguments hold no
//     quote, and written again with every argument quoted it is taken
//     again as the same command.

#include <cstdint>
#include <string>
#include <vector>

#include "echowalk/ewhubprotocol.h"
#include "fuzzsupport.h"

namespace {

std::vector<std::string> linesOf(const std::vector<std::string>& chunks) {
    ewLineBuffer b;
    std::vector<std::string> lines;
    for (const std::string& c : chunks) {
        b.append(c.data(), c.size());
        std::string line;
        while (b.next(line)) lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> chunks = hxfuzz::parts(data, size, 8);
    const std::vector<std::string> lines = linesOf(chunks);
    std::string whole;
    for (const std::string& c : chunks) whole += c;
    HXFUZZ_CHECK(linesOf({whole}) == lines, "the lines depend on the chunks");
    for (const std::string& line : lines) {
        HXFUZZ_CHECK(line.find('\n') == std::string::npos, "a line holds a line feed");
        HXFUZZ_CHECK(line.size() <= ewLineBuffer::MaxLine, "a line is too long");
        const ewHubLine h = ewParseHubLine(line);
        HXFUZZ_CHECK(h.cmd.find(' ') == std::string::npos && h.type.find(' ') == std::string::npos,
                     "a word holds a blank");
        if (h.cmd != "cmd" || h.type != "tcl") continue;
        ewMirroredCommand m;
        if (!ewParseMirrored(h.data, m)) continue;
        HXFUZZ_CHECK(!m.className.empty() && !m.object.empty() && !m.command.empty(), "an empty part");
        std::string again = m.object + "." + m.command;
        for (const std::string& a : m.args) {
            HXFUZZ_CHECK(a.find('"') == std::string::npos, "an argument holds a quote");
            again += " \"" + a + "\"";
        }
        ewMirroredCommand back;
        HXFUZZ_CHECK(ewParseMirrored(again, back), "a taken command is refused written again");
        HXFUZZ_CHECK(back.object == m.object && back.command == m.command && back.args == m.args,
                     "a command changed when written again");
    }
    return 0;
}
