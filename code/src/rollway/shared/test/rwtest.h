#ifndef RW_TEST_H
#define RW_TEST_H
// Helpers for the Rollway tests: the shared temporary folder, whole-file
// reads and writes and log capture, the bytes of a password file, and
// file modes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "test/ntestsupport.h"

namespace rwtest {

namespace fs = std::filesystem;

using ntest::LogCapture;
using ntest::readFile;
using ntest::TempDir;
using ntest::writeFile;

// The bytes a "colors" file holds for password and key, made here apart
// from the code that writes them: the length byte, then each byte XORed.
inline std::string scrambled(const std::string& password, uint8_t key) {
    std::string out(1, (char)password.size());
    for (char c : password) out += (char)((unsigned char)c ^ key);
    return out;
}

// Permission bits of a file (links not followed), -1 when missing.
inline int modeOf(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

}  // namespace rwtest

#endif
