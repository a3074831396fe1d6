#ifndef ENGINE_TEST_H
#define ENGINE_TEST_H
// Shared fixture: a kernel with the test packages and a Tcl script server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel = new nKernelServer;
        const char* dir = getenv("HX_TEST_PACKAGE_DIR");
        if (dir) kernel->SetPackageDir(dir);
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
    }
    void TearDown() override {
        delete kernel;
        kernel = nullptr;
    }
    // Runs a line and returns its result; fails the test when it fails.
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }
    // Runs a line that must fail; returns the error text.
    std::string runFails(const std::string& line) {
        std::string r;
        EXPECT_FALSE(script->Run(line, r)) << line << " unexpectedly succeeded: " << r;
        return r;
    }
    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
};

#endif
