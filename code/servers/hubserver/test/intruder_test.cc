// The hub among hostile peers: another program on the same host tries to
// take a session's UDP stream (before its trace, and once it is paired),
// and a partner sends poses that are not numbers.  The honest pair keeps
// being served.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "hubserver.h"
#include "hubserverfixture.h"
#include "hxnsimpacket.h"

namespace {

std::string pose(int id, float x, float z, float hx = 0.0f, float hz = 1.0f) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.setId((uint8_t)id);
    p.setPosition(x, z);
    p.setHeading(hx, hz);
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

class HubIntruderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/hx-hubintruder-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_TRUE(writeHubAccounts(dir + "/accounts", {{"anna", "pw-a"}, {"bob", "pw-b"}, {"mallory", "pw-m"}}));
        hubOptions o;
        o.port = 0;
        o.accountsFile = dir + "/accounts";
        o.quiet = true;
        server = std::make_unique<hubServer>(o);
        std::string why;
        ASSERT_TRUE(server->open(why)) << why;
    }
    void TearDown() override {
        clients.clear();
        server.reset();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    HubTestClient& client() {
        clients.push_back(std::make_unique<HubTestClient>([this] { server->step(2); }));
        EXPECT_TRUE(clients.back()->connect(server->getPort()));
        return *clients.back();
    }
    void settle() {
        for (int i = 0; i < 20; ++i) server->step(2);
    }
    // anna (the teacher) and bob (the student) paired; attack runs before
    // bob's trace or once both are paired.
    void pair(HubTestClient& anna, HubTestClient& bob, const std::function<void()>& beforeBobsTrace) {
        ASSERT_GT(anna.join("anna", "pw-a"), 0);
        ASSERT_TRUE(anna.trace()) << anna.last;
        anna.send("pair");
        ASSERT_GT(bob.join("bob", "pw-b"), 0);
        ASSERT_TRUE(bob.student);
        if (beforeBobsTrace) beforeBobsTrace();
        ASSERT_TRUE(bob.trace()) << bob.last;
        bob.send("pair");
        ASSERT_TRUE(bob.expect("info partner ready")) << bob.last;
        ASSERT_TRUE(anna.expect("info partner ready")) << anna.last;
    }

    std::string dir;
    std::unique_ptr<hubServer> server;
    std::vector<std::unique_ptr<HubTestClient>> clients;
};

TEST_F(HubIntruderTest, OnlyTheSessionsProofTracesItsAddress) {
    struct Attack {
        const char* what;
        bool beforeTrace;
        std::function<std::string(const HubTestClient& bob, const HubTestClient& mallory)> datagram;
    };
    const Attack attacks[] = {
        {"tracer ID before the trace", true, [](auto& b, auto&) { return "tracer " + std::to_string(b.id); }},
        {"tracer ID with a made-up token before the trace", true,
         [](auto& b, auto&) { return "tracer " + std::to_string(b.id) + " " + std::string(32, '0'); }},
        {"tracer ID with the intruder's token before the trace", true,
         [](auto& b, auto& m) { return "tracer " + std::to_string(b.id) + " " + m.token; }},
        {"tracer ID once paired", false, [](auto& b, auto&) { return "tracer " + std::to_string(b.id); }},
        {"tracer ID with a made-up token once paired", false,
         [](auto& b, auto&) { return "tracer " + std::to_string(b.id) + " " + std::string(32, 'f'); }},
        {"tracer ID with the intruder's token once paired", false,
         [](auto& b, auto& m) { return "tracer " + std::to_string(b.id) + " " + m.token; }},
        {"the intruder's own session traced from there", false,
         [](auto&, auto& m) { return "tracer " + std::to_string(m.id) + " " + m.token; }},
    };
    // The intruder has an account and a session of its own (with no role,
    // so that anna stays the teacher).
    HubTestClient& mallory = client();
    mallory.send("login mallory pw-m");
    ASSERT_TRUE(mallory.loggedIn()) << mallory.last;
    mallory.send("request id");
    const std::string idLine = mallory.readLine();
    ASSERT_EQ(idLine.compare(0, 8, "info id "), 0) << idLine;
    mallory.id = atoi(idLine.c_str() + 8);

    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.what);
        HubTestClient& anna = client();
        HubTestClient& bob = client();
        HubTestClient& intruder = client();  // a fresh socket of the same host, never logged in
        auto attack = [&] {
            for (int i = 0; i < 3; ++i) intruder.udpSend(a.datagram(bob, mallory));
            settle();
        };
        pair(anna, bob, a.beforeTrace ? std::function<void()>(attack) : nullptr);
        if (!a.beforeTrace) attack();
        EXPECT_TRUE(bob.quiet(50)) << "bob is told nothing more";

        // The teacher's voice and places reach the student, and the
        // student's the teacher; the intruder hears nothing and says
        // nothing to either.
        const std::string p = pose(0, 3.5f, -2.0f), q = pose(1, 1.0f, 1.0f);
        anna.udpSend(p);
        EXPECT_EQ(bob.udpReceive(), p);
        bob.udpSend(q);
        EXPECT_EQ(anna.udpReceive(), q);
        EXPECT_EQ(intruder.udpReceive(200), "");
        intruder.udpSend(pose(1, 66.0f, 66.0f));
        EXPECT_EQ(anna.udpReceive(200), "");

        anna.close();
        bob.close();
        intruder.close();
        settle();
        ASSERT_EQ(server->getNumSessions(), 1);
    }
}

TEST_F(HubIntruderTest, TheProofMovesTheTracedAddress) {
    HubTestClient& anna = client();
    HubTestClient& bob = client();
    pair(anna, bob, nullptr);
    // bob's address changes (a new socket; a router's new port): his tracer
    // from there, with his token, moves it.
    HubTestClient& moved = client();
    moved.id = bob.id;
    moved.token = bob.token;
    moved.udpSend(moved.tracer());
    EXPECT_TRUE(bob.expect("ack proxy_trace"));
    const std::string p = pose(0, 2.0f, 2.0f);
    anna.udpSend(p);
    EXPECT_EQ(moved.udpReceive(), p);
    EXPECT_EQ(bob.udpReceive(200), "");
}

TEST_F(HubIntruderTest, PosesThatAreNotNumbersAreNotPassedOn) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    HubTestClient& anna = client();
    HubTestClient& bob = client();
    pair(anna, bob, nullptr);
    const std::string cases[] = {pose(0, nan, 0.0f), pose(0, 1.0f, -inf), pose(0, 1.0f, 1.0f, inf, 0.0f),
                                 pose(0, 1.0f, 1.0f, 0.0f, nan)};
    for (const std::string& bad : cases) {
        anna.udpSend(bad);
        EXPECT_EQ(bob.udpReceive(200), "");
        const std::string good = pose(0, 4.0f, 5.0f);
        anna.udpSend(good);
        EXPECT_EQ(bob.udpReceive(), good);
    }
}

}  // namespace
