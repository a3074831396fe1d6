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

namespace hxtest {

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

inline std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeFile(const fs::path& p, const std::string& s) {
    std::ofstream f(p, std::ios::binary);
    f << s;
}

inline std::vector<std::string> listDir(const fs::path& p) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder under the test temp dir, removed afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& tag) {
        path = fs::path(::testing::TempDir()) / ("hxdata_" + tag + "_" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string() + "/"; }
    fs::path path;
};

// Collects the engine's log output while alive.
class LogCapture {
public:
    LogCapture() { n_set_log_sink(&LogCapture::sink, this); }
    ~LogCapture() { n_set_log_sink(nullptr, nullptr); }
    std::string text() {
        std::lock_guard<std::mutex> l(mutex);
        return all;
    }
    bool contains(const std::string& s) { return text().find(s) != std::string::npos; }

private:
    static void sink(const char* t, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> l(self->mutex);
        self->all += t;
    }
    std::mutex mutex;
    std::string all;
};

}  // namespace hxtest

#endif
