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
#include "test/ntestsupport.h"

namespace rwtest {

using ntest::TempDir;
using ntest::LogCapture;

namespace fs = std::filesystem;


using ntest::readFile;
using ntest::writeFile;
// Permission bits of a file (links not followed), -1 when missing.
inline int modeOf(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

// Collects everything written to the engine log while it lives.

}  // namespace rwtest

#endif
