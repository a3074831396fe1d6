#ifndef RW_TEST_H
#define RW_TEST_H
// Helpers for the Rollway tests: a temporary folder, whole-file reads and
// writes, file modes and a log capture.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/ntypes.h"

namespace rwtest {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "rollway-test-XXXXXX").string();
        EXPECT_NE(mkdtemp(templ.data()), nullptr);
        path = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
}

// Permission bits of a file (links not followed), -1 when missing.
inline int modeOf(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

// Collects everything written to the engine log while it lives.
struct LogCapture {
    std::string text;
    LogCapture() {
        n_set_log_sink([](const char* t, void* user) { static_cast<LogCapture*>(user)->text += t; }, this);
    }
    ~LogCapture() { n_set_log_sink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace rwtest

#endif
