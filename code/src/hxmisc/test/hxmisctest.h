#ifndef HXMISC_TEST_H
#define HXMISC_TEST_H
// Helpers for the hxmisc tests: a temporary folder, whole-file reads and
// writes, a log capture and an environment override.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/ntypes.h"
#include "test/ntestsupport.h"

namespace hxtest {

using ntest::TempDir;
using ntest::LogCapture;

namespace fs = std::filesystem;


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


// Sets (or, with unset, removes) an environment variable while it lives.
struct ScopedEnv {
    std::string name, old;
    bool had;
    ScopedEnv(const std::string& n, const char* value) : name(n) {
        const char* o = getenv(n.c_str());
        had = o != nullptr;
        if (had) old = o;
        if (value)
            setenv(n.c_str(), value, 1);
        else
            unsetenv(n.c_str());
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

}  // namespace hxtest

#endif
