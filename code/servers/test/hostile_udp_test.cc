// Datagrams of peers that do not mean well, through each real server (the
// simulation server and the hub, each its own process), beside honest
// users who must keep being served: another program on the same host (or
// behind the same router) tries to take a session's UDP stream, before the
// session's first datagram and once it is bound or paired; a client sends
// poses that are not numbers.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "hubserverfixture.h"
#include "test/ntestsupport.h"
#include "hxnsimpacket.h"
#include "serverpeers.h"
#include "simserverfixture.h"

namespace {

using Fields = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The simulation server

struct Seen {
    int type, id;
    float x, z, hx, hz;
};
std::vector<Seen> packetsIn(const std::vector<std::string>& bundles) {
    std::vector<Seen> all;
    for (const std::string& b : packetsOf(bundles)) {
        hxnSimPacket p(b.data(), (int)b.size());
        all.push_back({p.getType(), p.getId(), p.getPositionX(), p.getPositionZ(), p.getHeadingX(), p.getHeadingZ()});
    }
    return all;
}

class HostileDatagramsSim : public ::testing::Test {
protected:
    explicit HostileDatagramsSim(std::vector<std::string> arguments = {"--resend", "0.25"})
        : server(std::move(arguments)) {}
    void SetUp() override { ASSERT_TRUE(server.start()) << server.log(); }
    // Logged in and in the world, its UDP address bound.
    void enter(SimTestClient& c, const std::string& name) {
        login(c, name);
        ASSERT_FALSE(c.announce().empty()) << name << " is answered";
        ASSERT_EQ(c.request({"JOIN"}), (Fields{"JOIN", "0"}));
        c.udpDrain(50);
    }
    // Logged in, the world chosen, no datagram sent yet.
    void login(SimTestClient& c, const std::string& name) {
        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_GT(c.login(name, "pw-" + name), 0);
        ASSERT_EQ(c.request({"JOINVARS", "yard", "chair", "Red", "female"}), (Fields{"JOINVARS", "0"}));
    }
    SimServerProcess server;
};

// The same, on the server's test clock (it moves a second at a time when
// the test says), with a rate of 20 datagrams a second for each session.
class HostileDatagramFlood : public HostileDatagramsSim {
protected:
    HostileDatagramFlood() : HostileDatagramsSim({"--datagram-rate", "20", "--test-clock", "1"}) {}
};

// Datagrams an intruder on the session's host sends for the session id.
struct Attack {
    const char* what;
    bool beforeFirstDatagram;
    std::function<std::vector<std::string>(const SimTestClient& victim, const SimTestClient& intruder)> datagrams;
};

TEST_F(HostileDatagramsSim, OnlyTheSessionsProofBindsItsUdpAddress) {
    const std::string zeros(32, '0');
    const Attack attacks[] = {
        {"a hello with the next id", true, [](auto& v, auto&) { return Fields{SimTestClient::helloPacket(v.id)}; }},
        {"a pose with the next id", true, [](auto& v, auto&) { return Fields{simPose(v.id, 66.0f, 66.0f)}; }},
        {"a bind with a made-up token", true,
         [&](auto& v, auto&) { return Fields{"bind " + std::to_string(v.id) + " " + zeros}; }},
        {"a bind with the intruder's own token", true,
         [](auto& v, auto& i) { return Fields{"bind " + std::to_string(v.id) + " " + i.token}; }},
        {"a bind without a token", true, [](auto& v, auto&) { return Fields{"bind " + std::to_string(v.id)}; }},
        {"a hello from another port, once bound", false,
         [](auto& v, auto&) { return Fields{SimTestClient::helloPacket(v.id), simPose(v.id, 66.0f, 66.0f)}; }},
        {"a bind with the intruder's token, once bound", false,
         [](auto& v, auto& i) { return Fields{"bind " + std::to_string(v.id) + " " + i.token, simPose(v.id, 66.0f, 66.0f)}; }},
    };
    SimTestClient bob;
    enter(bob, "bob");
    // The intruder has an account of its own.
    SimTestClient mallory;
    ASSERT_TRUE(mallory.connect(server.port()));
    ASSERT_GT(mallory.login("mallory", "pw-mallory"), 0);

    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.what);
        SimTestClient anna, intruder;
        login(anna, "anna");
        ASSERT_TRUE(intruder.connect(server.port()));  // a fresh socket of the same host
        intruder.token = mallory.token;
        auto attack = [&] {
            for (int i = 0; i < 3; ++i)
                for (const std::string& d : a.datagrams(anna, intruder)) intruder.udpSend(d);
        };
        if (a.beforeFirstDatagram) attack();
        ASSERT_FALSE(anna.announce().empty()) << "anna's session answers anna";
        ASSERT_EQ(anna.request({"JOIN"}), (Fields{"JOIN", "0"}));
        if (!a.beforeFirstDatagram) attack();

        // anna drives; bob sees her where she is, and the intruder hears
        // nothing.
        bob.udpDrain(50);
        anna.udpSend(simPose(anna.id, 5.0f, 6.0f));
        bool seen = false;
        for (const Seen& s : packetsIn(bob.udpDrain(300))) {
            if (s.id != anna.id) continue;
            EXPECT_EQ(s.x, 5.0f);
            seen = seen || s.x == 5.0f;
        }
        EXPECT_TRUE(seen) << "bob sees anna's pose";
        EXPECT_TRUE(intruder.udpDrain(200).empty()) << "the intruder hears the world";
        EXPECT_EQ(anna.request({"LOGOUT"}), (Fields{"LOGOUT", "0"}));
    }
    EXPECT_EQ(server.log().find(mallory.token), std::string::npos) << "a token in the log";
}

TEST_F(HostileDatagramsSim, TheProofMovesTheAddressAndALostBindIsSentAgain) {
    SimTestClient anna, bob;
    enter(anna, "anna");
    enter(bob, "bob");
    // The same bind again (its answer was lost): answered again, nothing moves.
    anna.udpSend(anna.bindDatagram());
    EXPECT_FALSE(anna.udpReceive().empty());
    // anna's address changes (a new socket; a router's new port): her bind
    // from there moves the session, and the old port is heard no more.
    SimTestClient moved;
    ASSERT_TRUE(moved.connect(server.port()));
    moved.id = anna.id;
    moved.token = anna.token;
    moved.udpSend(moved.bindDatagram());
    EXPECT_FALSE(moved.udpReceive().empty()) << "the bind is answered";
    bob.udpDrain(50);
    anna.udpSend(simPose(anna.id, 66.0f, 66.0f));
    moved.udpSend(simPose(anna.id, 7.0f, 8.0f));
    bool seen = false;
    for (const Seen& s : packetsIn(bob.udpDrain(300))) {
        if (s.id != anna.id) continue;
        EXPECT_EQ(s.x, 7.0f) << "from the old port";
        seen = true;
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(packetsIn(moved.udpDrain(200)).empty()) << "the echo goes to the new address";
    EXPECT_TRUE(anna.udpDrain(100).empty());
    // An address bound to one session is not taken by another's proof:
    // bob's bind from anna's address leaves both where they are.
    moved.udpSend(bob.bindDatagram());
    moved.udpDrain(100);
    moved.udpSend(simPose(anna.id, 9.0f, 9.0f));
    seen = false;
    for (const Seen& s : packetsIn(bob.udpDrain(300)))
        if (s.id == anna.id) seen = seen || s.x == 9.0f;  // (her pose at 7 may come again meanwhile)
    EXPECT_TRUE(seen) << "bob still hears anna at his own address";
}

TEST_F(HostileDatagramsSim, PosesThatAreNotNumbersAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    SimTestClient anna, bob;
    enter(anna, "anna");
    enter(bob, "bob");
    struct Case {
        const char* what;
        std::string packet;
    } cases[] = {
        {"x NaN", simPose(anna.id, nan, 0.0f)},
        {"z infinite", simPose(anna.id, 1.0f, inf)},
        {"heading x -infinite", simPose(anna.id, 1.0f, 1.0f, -inf, 0.0f)},
        {"heading z NaN", simPose(anna.id, 1.0f, 1.0f, 0.0f, nan)},
        {"x NaN with voice", voicePacket(anna.id, {(uint8_t)bob.id}, true, nan, 3.0f)},
    };
    auto finite = [](const Seen& s) {
        return std::isfinite(s.x) && std::isfinite(s.z) && std::isfinite(s.hx) && std::isfinite(s.hz);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        anna.udpSend(simPose(anna.id, 1.0f, 2.0f));
        ASSERT_FALSE(bob.udpReceive().empty());
        anna.udpSend(c.packet);
        // What bob hears meanwhile, the resent pose included, is anna's last
        // finite pose.
        bool resent = false;
        for (const Seen& s : packetsIn(bob.udpDrain(600))) {
            EXPECT_TRUE(finite(s)) << s.x << " " << s.z << " " << s.hx << " " << s.hz;
            if (s.id == anna.id) resent = resent || s.x == 1.0f;
        }
        EXPECT_TRUE(resent);
        anna.udpDrain(50);
    }
    // A newcomer is told anna's last finite pose.
    SimTestClient cleo;
    login(cleo, "cleo");
    cleo.udpSend(cleo.bindDatagram());
    for (const Seen& s : packetsIn({cleo.udpReceive()})) EXPECT_EQ(s.x, 1.0f);
}

// A member's packet whose size field claims more than its blocks take
// (trailing bytes up to the largest size the field can hold): what the
// others hear, when it is relayed, resent and given to a newcomer, is the
// packet at its own size, never the trailing bytes.
TEST_F(HostileDatagramsSim, PacketsAreKeptAndRelayedAtTheirOwnSize) {
    SimTestClient anna, bob;
    enter(anna, "anna");
    enter(bob, "bob");
    const std::string pose = simPose(anna.id, 3.0f, 4.0f, 0.0f, 1.0f);
    const std::string poseVoice = voicePacket(anna.id, {(uint8_t)bob.id}, true, 3.0f, 4.0f);
    const std::string voice = voicePacket(anna.id, {(uint8_t)bob.id});
    // The packet with its size field set to size and filled up to it.
    auto trailing = [](std::string p, int size) {
        hxnSimPacket::writeI16(&p[0], (int16_t)size);
        p.resize((size_t)size, 'T');
        return p;
    };
    struct Case {
        const char* what;
        std::string sent, relayed;
    } cases[] = {
        {"a pose as it is", pose, pose},
        {"a pose claiming 32763 bytes", trailing(pose, 32763), pose},
        {"a pose claiming 24 bytes", trailing(pose, 24), pose},
        {"a pose with voice claiming 32763 bytes", trailing(poseVoice, 32763), poseVoice},
        {"voice claiming 32763 bytes", trailing(voice, 32763), voice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bob.udpDrain(50);
        anna.udpSend(c.sent);
        // The relay, and anna's last pose resent meanwhile (every 0.25 s).
        int relayed = 0, bytes = 0;
        for (const std::string& p : packetsOf(bob.udpDrain(600))) {
            if ((uint8_t)p[3] != anna.id) continue;
            bytes += (int)p.size();
            if (p == c.relayed)
                ++relayed;
            else
                EXPECT_TRUE(p == pose) << "a packet of " << p.size() << " bytes";
        }
        EXPECT_GE(relayed, 1);
        EXPECT_LT(bytes, 400);
        anna.udpDrain(50);
    }
    // A newcomer is given anna's last pose at its own size.
    SimTestClient cleo;
    login(cleo, "cleo");
    cleo.udpSend(cleo.bindDatagram());
    EXPECT_EQ(packetsOf({cleo.udpReceive()}), (Fields{pose}));
}

// A member sends datagrams faster than its rate: hellos and binds (each
// answered with the poses of the world), and poses (each relayed to every
// member).  A second's worth is taken, the rest dropped until the clock
// moves on, and the log sums what was dropped; another member is served
// meanwhile.
TEST_F(HostileDatagramFlood, AMembersDatagramsStopAtItsRate) {
    SimTestClient anna, bob;
    enter(anna, "anna");
    enter(bob, "bob");
    bob.udpSend(simPose(bob.id, 1.0f, 1.0f));
    struct Case {
        const char* what;
        std::string datagram;
        int answeredBy;  // whose packets anna hears for each one taken
    } cases[] = {
        {"hellos", SimTestClient::helloPacket(anna.id), bob.id},
        {"binds", anna.bindDatagram(), bob.id},
        {"poses", simPose(anna.id, 5.0f, 5.0f), anna.id},
    };
    float marker = 10.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new second: 20 may come.
        ASSERT_TRUE(server.advanceClock()) << server.log();
        anna.udpDrain(50);
        bob.udpDrain(50);
        for (int i = 0; i < 100; ++i) anna.udpSend(c.datagram);
        // bob's pose behind them: once anna hears it, all of hers before it
        // have been taken or dropped.
        marker += 1.0f;
        bob.udpSend(simPose(bob.id, marker, 1.0f));
        int answered = 0;
        bool markerHeard = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(10));
        while (!markerHeard && std::chrono::steady_clock::now() < end) {
            for (const Seen& s : packetsIn({anna.udpReceive(200)})) {
                if (s.id == bob.id && s.x == marker)
                    markerHeard = true;
                else if (s.id == c.answeredBy)
                    ++answered;
            }
        }
        ASSERT_TRUE(markerHeard) << "bob is relayed";
        EXPECT_EQ(answered, 20);
    }
    ASSERT_TRUE(server.advanceClock());
    const std::string dropped = "dropped 80 datagram(s) of anna (" + std::to_string(anna.id) + ") over its rate";
    size_t times = 0;
    for (size_t at = server.log().find(dropped); at != std::string::npos; at = server.log().find(dropped, at + 1)) ++times;
    EXPECT_EQ(times, 3u) << server.log();
}

// ---------------------------------------------------------------------------
// The hub

// The hub program with anna, bob and dan (passwords "pw-" and the name's
// first letter); clients of the test, and the pair.
class HostileDatagramsHub : public ::testing::Test {
protected:
    void SetUp() override { startHub(); }
    void startHub() {
        clients.clear();
        hub = std::make_unique<HubServerProcess>(
            std::vector<std::pair<std::string, std::string>>{{"anna", "pw-a"}, {"bob", "pw-b"}, {"dan", "pw-d"}});
        ASSERT_TRUE(hub->start()) << hub->log();
    }
    HubTestClient& client() {
        clients.push_back(std::make_unique<HubTestClient>());
        EXPECT_TRUE(clients.back()->connect(hub->port()));
        return *clients.back();
    }
    // anna (the teacher) and bob (the student) paired; beforeBobsTrace runs
    // before bob's trace.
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
    // The intruder's own session: logged in, with no role (so that anna
    // stays the teacher).
    void intruderSession(HubTestClient& dan) {
        dan.send("login dan pw-d");
        ASSERT_TRUE(dan.loggedIn()) << dan.last;
        dan.send("request id");
        const std::string idLine = dan.readLine();
        ASSERT_EQ(idLine.compare(0, 8, "info id "), 0) << idLine;
        dan.id = atoi(idLine.c_str() + 8);
    }

    std::unique_ptr<HubServerProcess> hub;
    std::vector<std::unique_ptr<HubTestClient>> clients;
};

TEST_F(HostileDatagramsHub, OnlyTheSessionsProofTracesItsAddress) {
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
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.what);
        // Each case on a hub of its own: nobody left waiting from the last.
        startHub();
        // The intruder has an account and a session of its own.
        HubTestClient& mallory = client();
        intruderSession(mallory);
        HubTestClient& anna = client();
        HubTestClient& bob = client();
        HubTestClient& intruder = client();  // a fresh socket of the same host, never logged in
        auto attack = [&] {
            for (int i = 0; i < 3; ++i) intruder.udpSend(a.datagram(bob, mallory));
        };
        pair(anna, bob, a.beforeTrace ? std::function<void()>(attack) : nullptr);
        if (!a.beforeTrace) attack();
        EXPECT_TRUE(bob.quiet(200)) << "bob is told nothing more";

        // The teacher's voice and places reach the student, and the
        // student's the teacher; the intruder hears nothing and says
        // nothing to either.
        const std::string p = simPose(0, 3.5f, -2.0f), q = simPose(1, 1.0f, 1.0f);
        anna.udpSend(p);
        EXPECT_EQ(bob.udpReceive(), p);
        bob.udpSend(q);
        EXPECT_EQ(anna.udpReceive(), q);
        EXPECT_EQ(intruder.udpReceive(200), "");
        intruder.udpSend(simPose(1, 66.0f, 66.0f));
        EXPECT_EQ(anna.udpReceive(200), "");
    }
}

TEST_F(HostileDatagramsHub, TheProofMovesTheTracedAddress) {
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
    const std::string p = simPose(0, 2.0f, 2.0f);
    anna.udpSend(p);
    EXPECT_EQ(moved.udpReceive(), p);
    EXPECT_EQ(bob.udpReceive(200), "");
}

TEST_F(HostileDatagramsHub, PosesThatAreNotNumbersAreNotPassedOn) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    HubTestClient& anna = client();
    HubTestClient& bob = client();
    pair(anna, bob, nullptr);
    const std::string cases[] = {simPose(0, nan, 0.0f), simPose(0, 1.0f, -inf), simPose(0, 1.0f, 1.0f, inf, 0.0f),
                                 simPose(0, 1.0f, 1.0f, 0.0f, nan)};
    for (const std::string& bad : cases) {
        anna.udpSend(bad);
        EXPECT_EQ(bob.udpReceive(200), "");
        const std::string good = simPose(0, 4.0f, 5.0f);
        anna.udpSend(good);
        EXPECT_EQ(bob.udpReceive(), good);
    }
}

}  // namespace
