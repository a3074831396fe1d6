#ifndef N_TESTSUPPORT_H
#define N_TESTSUPPORT_H
// Small helpers shared by the test programs: a temporary folder and a
// capture of the engine's log.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "kernel/ntypes.h"

namespace ntest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with all it
// holds (also parts a test made read-only) when the object goes.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag = "test") {
        std::string templ = (fs::temp_directory_path() / ("hx-" + tag + "-XXXXXX")).string();
        EXPECT_NE(mkdtemp(templ.data()), nullptr);
        path = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // A path inside the folder.
    std::string file(const std::string& name) const { return (path / name).string(); }
    // The folder, and the folder with a trailing "/".
    std::string str() const { return path.string(); }
    std::string slash() const { return path.string() + "/"; }
};

// Collects everything the engine logs while it lives (from any thread).
class LogCapture {
public:
    LogCapture() { n_set_log_sink(&LogCapture::sink, this); }
    ~LogCapture() { n_set_log_sink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() {
        std::lock_guard<std::mutex> l(mutex);
        return all;
    }
    bool contains(const std::string& s) { return text().find(s) != std::string::npos; }
    void clear() {
        std::lock_guard<std::mutex> l(mutex);
        all.clear();
    }

private:
    static void sink(const char* t, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> l(self->mutex);
        self->all += t;
    }
    std::mutex mutex;
    std::string all;
};

}  // namespace ntest

#endif
