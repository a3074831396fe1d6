// The ORB as an engine object, driven by the script commands a launcher
// sends while it waits for it: in this process, against a real omniNames
// on loopback and against a name service that is not there.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hxorb.h"
#include "kernel/nkernelserver.h"
#include "omninames.h"
#include "script/nscriptserver.h"

using namespace orbtest;

namespace {

class HxOrbTest : public ::testing::Test {
protected:
    void SetUp() override {
        hxOrbRegister(&kernel);
        script = static_cast<nScriptServer*>(kernel.New("ntclserver", "/sys/servers/script"));
        ASSERT_NE(script, nullptr);
        script->SetFailOnError(false);
        orb = static_cast<hxOrb*>(kernel.New("hxorb", "/sys/servers/orb"));
        ASSERT_NE(orb, nullptr);
    }
    std::string run(const std::string& line) {
        std::string result;
        script->Run(line, result);
        return result;
    }
    // Starts the ORB with the name service at ref and waits (as a launcher
    // does, asking every 0.1 s) until it says it is ready.
    bool start(const std::string& ref) {
        nOrbSettings s;
        s.nameService = ref;
        s.traceLevel = 0;
        s.dumpConfiguration = 0;
        orb->setSettings(s);
        run("/sys/servers/orb.runorb");
        bool failed = false;
        return ntest::waitUntil(
                   [&] {
                       failed = run("/sys/servers/orb.getstatus") == "error";
                       return failed || run("/sys/servers/orb.getinitialized") == "true";
                   },
                   ntest::ceiling(10)) &&
               !failed;
    }

    nKernelServer kernel;
    nScriptServer* script = nullptr;
    hxOrb* orb = nullptr;
};

TEST_F(HxOrbTest, ReadyAndReachingTheNameService) {
    EXPECT_EQ(run("/sys/servers/orb.getstatus"), "starting");
    EXPECT_EQ(run("/sys/servers/orb.getinitialized"), "false");
    NameService names;
    ASSERT_TRUE(names.running());
    ASSERT_TRUE(start(names.reference())) << run("/sys/servers/orb.geterror");
    EXPECT_EQ(run("/sys/servers/orb.getstatus"), "initialized");
    run("/sys/servers/orb.connecttonameservice");
    EXPECT_EQ(run("/sys/servers/orb.geterror"), "");
}

TEST_F(HxOrbTest, ANameServiceThatIsNotThereIsAConnectFailure) {
    ASSERT_TRUE(start("corbaloc:iiop:127.0.0.1:" + std::to_string(freePort()) + "/NameService"));
    run("/sys/servers/orb.connecttonameservice");
    EXPECT_EQ(run("/sys/servers/orb.geterror"), "TRANSIENT_ConnectFailed");
    // The ORB itself stays usable.
    EXPECT_EQ(run("/sys/servers/orb.getstatus"), "initialized");
}

}  // namespace
