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


using ntest::readFile;
using ntest::writeFile;
using ntest::ScopedEnv;
}  // namespace hxtest

#endif
