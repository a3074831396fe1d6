// A session log left unfinished, as the next start closes it
// (hxDataLogger::closeInterruptedLogs): the ending worked out from the
// log's text, then the whole file closed in a scratch data folder.
//
// Input: the bytes of a log file ("<data ...>" and whatever a program
// wrote before it ended, or anything else).
// Properties beside "no crash, no leak, no undefined behaviour":
//   - an ending is made exactly for a text that begins with "<data " and
//     does not already end with "</data>" (blanks after it aside);
//   - the text with its ending ends with "</data>\n" and needs no second
//     ending: a log is closed once;
//   - the file closed in the folder is the text with that ending, and a
//     second look closes nothing more.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzzsupport.h"
#include "hxdatalogger.h"

namespace {

bool unfinishedLog(const std::string& text) {
    if (text.compare(0, 6, "<data ") != 0) return false;
    std::string t = text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r' ||
                          t.back() == '\v' || t.back() == '\f'))
        t.pop_back();
    return t.size() < 7 || t.compare(t.size() - 7, 7, "</data>") != 0;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (hxfuzz::quietLog(), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    hxTimeStamp now;
    now.seconds = 1709647629;
    const std::string ending = hxDataLogger::interruptedEnding(text, now);
    HXFUZZ_CHECK(ending.empty() != unfinishedLog(text), "an ending for a text that is no unfinished log, or none for one");
    if (ending.empty()) return 0;
    const std::string closed = text + ending;
    HXFUZZ_CHECK(closed.size() >= 8 && closed.compare(closed.size() - 8, 8, "</data>\n") == 0,
                 "a closed log ends with </data>");
    HXFUZZ_CHECK(hxDataLogger::interruptedEnding(closed, now).empty(), "a closed log is closed again");

    const std::string folder = hxfuzz::scratchFile("data");
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/log.xml";
    hxfuzz::writeFile(file, text);
    hxManualClock clock(now.seconds);
    const std::vector<std::string> done = hxDataLogger::closeInterruptedLogs(folder, &clock);
    HXFUZZ_CHECK(done.size() == 1 && done[0] == file, "the unfinished log is closed");
    HXFUZZ_CHECK(readFile(file) == closed, "the file holds the text and its ending");
    HXFUZZ_CHECK(hxDataLogger::closeInterruptedLogs(folder, &clock).empty(), "a second look closes nothing");
    return 0;
}
