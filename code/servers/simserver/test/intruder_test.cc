// The simulation server among hostile peers: another program on the same
// host tries to take a session's UDP stream (before the session's first
// datagram, and once it is bound), a client sends poses that are not
// numbers, a user stores more than the quota.  The honest clients keep
// being served.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "hxnbundle.h"
#include "hxnsimpacket.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

using Fields = std::vector<std::string>;

std::string pose(int id, float x, float z, float hx = 0.0f, float hz = -1.0f) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.setId((uint8_t)id);
    p.setPosition(x, z);
    p.setHeading(hx, hz);
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

std::string poseAndVoice(int id, float x, float z, std::vector<uint8_t> recipients) {
    static const std::string bytes(33, 'v');
    hxnSimPacket p(PKTTYP_POSITION_VOICE);
    p.setId((uint8_t)id);
    p.setPosition(x, z);
    p.setHeading(0.0f, -1.0f);
    p.setVoiceData(bytes.data(), 1, 33);
    p.setVoiceRecipients(recipients.data(), (int)recipients.size());
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
}

struct Seen {
    int type, id;
    float x, z, hx, hz;
};
std::vector<Seen> packetsIn(const std::vector<std::string>& bundles) {
    std::vector<Seen> all;
    for (const auto& b : bundles) {
        for (int i = 0; i < hxnBundle::count(b.data(), (int)b.size()); ++i) {
            int at, size;
            if (!hxnBundle::locate(b.data(), (int)b.size(), i, at, size)) break;
            hxnSimPacket p(b.data() + at, size);
            all.push_back({p.getType(), p.getId(), p.getPositionX(), p.getPositionZ(), p.getHeadingX(),
                           p.getHeadingZ()});
        }
    }
    return all;
}

class IntruderTest : public ::testing::Test {
protected:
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
    SimServerProcess server{{"--resend", "0.25"}};
};

// Datagrams an intruder on the session's host sends for the session id.
struct Attack {
    const char* what;
    bool beforeFirstDatagram;
    std::function<std::vector<std::string>(const SimTestClient& victim, const SimTestClient& intruder)> datagrams;
};

TEST_F(IntruderTest, OnlyTheSessionsProofBindsItsUdpAddress) {
    const std::string zeros(32, '0');
    const Attack attacks[] = {
        {"a hello with the next id", true, [](auto& v, auto&) { return Fields{SimTestClient::helloPacket(v.id)}; }},
        {"a pose with the next id", true, [](auto& v, auto&) { return Fields{pose(v.id, 66.0f, 66.0f)}; }},
        {"a bind with a made-up token", true,
         [&](auto& v, auto&) { return Fields{"bind " + std::to_string(v.id) + " " + zeros}; }},
        {"a bind with the intruder's own token", true,
         [](auto& v, auto& i) { return Fields{"bind " + std::to_string(v.id) + " " + i.token}; }},
        {"a bind without a token", true, [](auto& v, auto&) { return Fields{"bind " + std::to_string(v.id)}; }},
        {"a hello from another port, once bound", false,
         [](auto& v, auto&) { return Fields{SimTestClient::helloPacket(v.id), pose(v.id, 66.0f, 66.0f)}; }},
        {"a bind with the intruder's token, once bound", false,
         [](auto& v, auto& i) { return Fields{"bind " + std::to_string(v.id) + " " + i.token, pose(v.id, 66.0f, 66.0f)}; }},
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
        anna.udpSend(pose(anna.id, 5.0f, 6.0f));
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

TEST_F(IntruderTest, TheProofMovesTheAddressAndALostBindIsSentAgain) {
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
    anna.udpSend(pose(anna.id, 66.0f, 66.0f));
    moved.udpSend(pose(anna.id, 7.0f, 8.0f));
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
    moved.udpSend(pose(anna.id, 9.0f, 9.0f));
    seen = false;
    for (const Seen& s : packetsIn(bob.udpDrain(300)))
        if (s.id == anna.id) seen = seen || s.x == 9.0f;  // (her pose at 7 may come again meanwhile)
    EXPECT_TRUE(seen) << "bob still hears anna at his own address";
}

TEST_F(IntruderTest, PosesThatAreNotNumbersAreDropped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    SimTestClient anna, bob;
    enter(anna, "anna");
    enter(bob, "bob");
    struct Case {
        const char* what;
        std::string packet;
    } cases[] = {
        {"x NaN", pose(anna.id, nan, 0.0f)},
        {"z infinite", pose(anna.id, 1.0f, inf)},
        {"heading x -infinite", pose(anna.id, 1.0f, 1.0f, -inf, 0.0f)},
        {"heading z NaN", pose(anna.id, 1.0f, 1.0f, 0.0f, nan)},
        {"x NaN with voice", poseAndVoice(anna.id, nan, 3.0f, {(uint8_t)bob.id})},
    };
    auto finite = [](const Seen& s) {
        return std::isfinite(s.x) && std::isfinite(s.z) && std::isfinite(s.hx) && std::isfinite(s.hz);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        anna.udpSend(pose(anna.id, 1.0f, 2.0f));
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

TEST(IntruderQuota, AUsersFilesStopAtTheQuota) {
    // 64 KiB each: 16 blocks of 4 KiB.
    SimServerProcess server({"--quota", "65536"});
    ASSERT_TRUE(server.start()) << server.log();
    SimTestClient anna, bob;
    ASSERT_TRUE(anna.connect(server.port()));
    ASSERT_GT(anna.login("anna", "pw-anna"), 0);
    ASSERT_TRUE(bob.connect(server.port()));
    ASSERT_GT(bob.login("bob", "pw-bob"), 0);
    auto send = [](SimTestClient& c, const std::string& name, size_t bytes) {
        return c.request({"SENDFILE", name, simControl::encodeBase64(std::string(bytes, 'd'))});
    };
    const Fields exceeded = {"SENDFILE", "1", "quota exceeded"};
    struct Step {
        const char* name;
        size_t bytes;
        Fields answer;  // empty: stored
    } steps[] = {
        {"a", 20000, {}},     // 5 blocks
        {"b", 20000, {}},     // 10
        {"c", 20000, {}},     // 15
        {"d", 4096, {}},      // 16: the whole quota
        {"e", 1, exceeded},   // an empty block is still a block
        {"a", 10, {}},        // a replaced file counts only once: 12
        {"e", 1, {}},         // 13
        {"f", 16385, exceeded},  // 5 more would be 18
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " " + std::to_string(s.bytes));
        const Fields r = send(anna, s.name, s.bytes);
        if (s.answer.empty())
            EXPECT_EQ(r, (Fields{"SENDFILE", "0", std::to_string(s.bytes)}));
        else
            EXPECT_EQ(r, s.answer);
    }
    EXPECT_FALSE(ntest::fs::exists(server.filesDir() + "/anna/f"));
    EXPECT_EQ(ntest::readFile(server.filesDir() + "/anna/a"), std::string(10, 'd'));
    // Another user's quota is their own.
    EXPECT_EQ(send(bob, "f", 16385), (Fields{"SENDFILE", "0", "16385"}));

    // A server started again counts what is stored.
    anna.close();
    EXPECT_EQ(server.stop(), 0);
    ASSERT_TRUE(server.start());
    SimTestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    ASSERT_GT(again.login("anna", "pw-anna"), 0);
    EXPECT_EQ(send(again, "f", 16385), exceeded);
    EXPECT_EQ(send(again, "g", 12288), (Fields{"SENDFILE", "0", "12288"}));
}

}  // namespace
