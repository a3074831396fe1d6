#ifndef RW_TEST_H
#define RW_TEST_H
// Helpers for the Rollway tests: the shared temporary folder, whole-file
// reads and writes and log capture, and file modes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "test/ntestsupport.h"

namespace rwtest {

namespace fs = std::filesystem;

using ntest::LogCapture;
using ntest::readFile;
using ntest::TempDir;
using ntest::writeFile;

// Permission bits of a file (links not followed), -1 when missing.
inline int modeOf(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

}  // namespace rwtest

#endif
