// A user drives the yard online (a headless engine-shell world through the
// simulation server, each its own process) while another program on the
// same host sprays the server with datagrams for the ids it can guess
// (the lowest free ones): hellos, poses, binds with made-up tokens and with
// a token of its own account, from fresh sockets, from before the user's
// first datagram on.  The user is placed and drives, another user sees
// where, and the intruder hears nothing.

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "hxnbundle.h"
#include "serverpeers.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

std::string reportValue(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
    return "";
}

TEST(Intruder, AUserDrivesWhileAnotherProgramSpraysTheirGuessableIds) {
    SimServerProcess server;
    ASSERT_TRUE(server.start()) << server.log();
    // The intruder's own account gives it a token (not anyone else's).
    SimTestClient mallory;
    ASSERT_TRUE(mallory.connect(server.port()));
    ASSERT_GT(mallory.login("mallory", "pw-mallory"), 0);
    // bob watches the yard.
    SimTestClient bob;
    ASSERT_TRUE(bob.connect(server.port()));
    ASSERT_GT(bob.login("bob", "pw-bob"), 0);
    ASSERT_EQ(bob.request({"JOINVARS", "yard", "chair", "Blue", "male"})[1], "0");
    ASSERT_FALSE(bob.announce().empty());
    ASSERT_EQ(bob.request({"JOIN"})[1], "0");

    // For the first ids: hellos, poses, binds with a made-up token and with
    // the intruder's own.  Its own session is in no world: what it hears
    // of it are empty bundles, so packets are what counts.
    std::vector<std::string> spray;
    for (int id = 1; id <= 5; ++id) {
        const std::string bind = "bind " + std::to_string(id) + " ";
        for (const std::string& d : {SimTestClient::helloPacket(id), simPose(id, 66.0f, 66.0f),
                                     bind + std::string(32, '0'), bind + mallory.token})
            spray.push_back(d);
    }
    UdpIntruder intruder(server.port(), spray, [](const char* d, int n) { return hxnBundle::count(d, n); });
    intruder.start();

    // What bob hears of each sender.
    std::mutex seenMutex;
    std::map<int, std::vector<std::pair<float, float>>> seen;
    std::atomic<bool> listening{true};
    std::thread listener([&] {
        while (listening) {
            for (const std::string& b : packetsOf(bob.udpDrain(50))) {
                hxnSimPacket p(b.data(), (int)b.size());
                std::lock_guard<std::mutex> l(seenMutex);
                if (p.isValid() && p.hasPose()) seen[p.getId()].emplace_back(p.getPositionX(), p.getPositionZ());
            }
        }
    });

    ntest::TempDir dir("intruder");
    const std::string report = dir.file("anna.txt");
    const std::string hxsh = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    const std::string script = std::string(getenv("HX_SOURCE_DIR")) + "/code/src/rwnetwork/test/e2e_client.tcl";
    pid_t pid = -1;
    ASSERT_EQ(ntest::runProcess({hxsh, script, "-server", server.address(), "-user", "anna", "-password", "pw-anna",
                                 "-role", "roll", "-timeout", "60", "-report", report},
                                {{"HX_GFX", "null"}}, "", &pid),
              0);
    EXPECT_EQ(ntest::finishProcess(pid, 100000), 0);
    listening = false;
    listener.join();
    intruder.stop();

    const std::string r = ntest::readFile(report);
    EXPECT_EQ(reportValue(r, "ended"), "rolled") << r << server.log();
    const int anna = atoi(reportValue(r, "id").c_str());
    ASSERT_GT(anna, 0) << r;
    EXPECT_EQ(intruder.heard(), 0) << "the intruder heard the yard";
    // bob saw anna roll, and only where she was.
    const auto& poses = seen[anna];
    ASSERT_GE(poses.size(), 5u) << server.log();
    for (const auto& [x, z] : poses) EXPECT_LT(std::max(std::fabs(x), std::fabs(z)), 60.0f) << x << " " << z;
    const float rolled = std::hypot(poses.back().first - poses.front().first, poses.back().second - poses.front().second);
    EXPECT_GT(rolled, 3.0f);
    EXPECT_EQ(reportValue(r, "leave"), "0");
}

}  // namespace
