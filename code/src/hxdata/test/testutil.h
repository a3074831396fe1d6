#ifndef HXDATA_TESTUTIL_H
#define HXDATA_TESTUTIL_H
// Helpers shared by the hxdata tests: temporary folders, whole files, a log
// sink that keeps every line, and fixed local time (UTC).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/ntypes.h"
#include "test/ntestsupport.h"

namespace hxtest {

using ntest::TempDir;
using ntest::LogCapture;

namespace fs = std::filesystem;

inline void useUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// Calendar seconds of a UTC date and time.
inline int64_t utc(int year, int month, int day, int h, int m, int s) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return (int64_t)timegm(&t);
}

using ntest::readFile;
using ntest::writeFile;

inline std::vector<std::string> listDir(const fs::path& p) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace hxtest

#endif
