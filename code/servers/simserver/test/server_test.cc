// The simulation server as its own process, driven by bare clients.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "hxnbundle.h"
#include "hostilepeers.h"
#include "hxnsimpacket.h"
#include "serverpeers.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

using Fields = std::vector<std::string>;


std::string hello(int id) { return simPose(id, 0.0f, 0.0f, 0.0f, 0.0f); }

// The packets of the bundles received, as (type, sender, x).
struct Seen {
    int type, id;
    float x;
    bool operator==(const Seen& o) const { return type == o.type && id == o.id && x == o.x; }
};
std::vector<Seen> packetsIn(const std::vector<std::string>& bundles) {
    std::vector<Seen> all;
    for (const std::string& b : packetsOf(bundles)) {
        hxnSimPacket p(b.data(), (int)b.size());
        all.push_back({p.getType(), p.getId(), p.getPositionX()});
    }
    return all;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.log(); }
    // A client logged in, in the world, its chair announced (the server
    // knows its UDP port).
    void enter(SimTestClient& c, const std::string& name, const std::string& world = "yard") {
        ASSERT_TRUE(c.connect(server.port()));
        ASSERT_GT(c.login(name, "pw-" + name), 0);
        ASSERT_EQ(c.request({"JOINVARS", world, "chair", "Red", "female", "-0.5"}), (Fields{"JOINVARS", "0"}));
        ASSERT_FALSE(c.announce().empty()) << "the bind and the hello are answered";
        ASSERT_EQ(c.request({"POSITIONS"})[1], "0");
        ASSERT_EQ(c.request({"JOIN"}), (Fields{"JOIN", "0"}));
    }
    SimServerProcess server{{"--login-failures", "3", "--resend", "0.25"}};
};

TEST_F(ServerTest, LoginOutcomes) {
    SimTestClient a, b, c;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(b.connect(server.port()));
    ASSERT_TRUE(c.connect(server.port()));
    EXPECT_EQ(a.request({"LOGIN", "anna", "secret12"}), (Fields{"LOGIN", "2", "no such user"}));
    EXPECT_EQ(a.request({"CREATE", "anna", "secret12"}), (Fields{"CREATE", "0"}));
    EXPECT_EQ(b.request({"CREATE", "anna", "other"}), (Fields{"CREATE", "1", "name taken"}));
    EXPECT_EQ(a.request({"CREATE", "../x", "pw"}), (Fields{"CREATE", "1", "unusable name"}));
    EXPECT_EQ(b.request({"LOGIN", "anna", "wrong"}), (Fields{"LOGIN", "3", "name in use"}));
    const Fields ok = a.request({"LOGIN", "anna", "secret12"});
    ASSERT_EQ(ok.size(), 4u);
    EXPECT_EQ(ok[1], "0");
    EXPECT_EQ(ok[3].size(), 32u) << "the session's token";
    EXPECT_EQ(a.request({"LOGIN", "anna", "secret12"})[1], "4") << "this connection is in";
    // A name in use is answered before any password is checked (and a
    // wrong one is then no failure).
    EXPECT_EQ(b.request({"LOGIN", "anna", "secret12"}), (Fields{"LOGIN", "4", "already logged in"}));
    EXPECT_EQ(b.request({"LOGIN", "anna", "wrong"}), (Fields{"LOGIN", "4", "already logged in"}));
    EXPECT_EQ(a.request({"LOGOUT"}), (Fields{"LOGOUT", "0"}));
    // Two more failures reach the limit of 3: even the right password waits.
    b.request({"LOGIN", "anna", "wrong"});
    b.request({"LOGIN", "anna", "wrong"});
    EXPECT_EQ(c.request({"LOGIN", "anna", "secret12"})[1], "5");
    // Only anna from this host: a brand-new account and another user of the
    // same host (a lab behind one address) still log in.
    SimTestClient d, e;
    ASSERT_TRUE(d.connect(server.port()));
    ASSERT_TRUE(e.connect(server.port()));
    EXPECT_GT(d.login("newcomer", "pw-new"), 0);
    EXPECT_EQ(b.request({"CREATE", "bob", "pw-bob"})[1], "0");
    EXPECT_EQ(e.request({"LOGIN", "bob", "pw-bob"})[1], "0");
    EXPECT_EQ(a.request({"JOIN"}), (Fields{"JOIN", "1", "not logged in"}));
    EXPECT_EQ(server.log().find("secret12"), std::string::npos);
    EXPECT_EQ(server.log().find("wrong"), std::string::npos);
    EXPECT_EQ(server.log().find(ok[3]), std::string::npos);
}

TEST_F(ServerTest, BadLinesAreAnsweredAndTheConnectionGoesOn) {
    SimTestClient a;
    ASSERT_TRUE(a.connect(server.port()));
    a.sendRaw("LOGIN\tbad\\escape\n");
    EXPECT_EQ(a.readLine(), (Fields{"ERROR", "bad line"}));
    a.sendRaw("DANCE\n");
    EXPECT_EQ(a.readLine(), (Fields{"ERROR", "unknown request DANCE"}));
    EXPECT_EQ(a.request({"LOGIN", "x"})[1], "6");
    EXPECT_EQ(a.request({"LOGIN", "nobody", "pw"})[1], "2");
}

TEST_F(ServerTest, JoiningLeavingUsersAndChat) {
    SimTestClient a, b;
    enter(a, "anna");
    ASSERT_TRUE(b.connect(server.port()));
    ASSERT_GT(b.login("bob", "pw-bob"), 0);
    ASSERT_EQ(b.request({"JOINVARS", "yard", "chair", "Blue", "male"})[1], "0");
    EXPECT_EQ(b.request({"POSITIONS"}), (Fields{"POSITIONS", "0", "1"}));
    ASSERT_EQ(b.pushes.size(), 1u);
    EXPECT_EQ(b.pushes[0], (Fields{"MEMBER", std::to_string(a.id), "anna", "chair", "Red", "female", "-0.5"}));
    EXPECT_EQ(b.request({"JOIN"}), (Fields{"JOIN", "0"}));
    EXPECT_EQ(a.waitPush("USERJOIN"), (Fields{"USERJOIN", std::to_string(b.id), "bob", "chair", "Blue", "male", "-0.75"}));

    Fields users = a.request({"USERS"});
    EXPECT_EQ(users, (Fields{"USERS", "0", "2"}));
    std::vector<Fields> listed(a.pushes.begin(), a.pushes.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<Fields>{{"USER", "anna", "yard"}, {"USER", "bob", "yard"}}));
    a.pushes.clear();

    EXPECT_EQ(a.request({"CHAT", "hello [exit 1] $x"}), (Fields{"CHAT", "0"}));
    EXPECT_EQ(b.waitPush("TEXTCHAT"), (Fields{"TEXTCHAT", std::to_string(a.id), "hello [exit 1] $x"}));

    EXPECT_EQ(b.request({"LEAVE"}), (Fields{"LEAVE", "0"}));
    EXPECT_EQ(a.waitPush("USERLEAVE"), (Fields{"USERLEAVE", std::to_string(b.id), "bob"}));
    EXPECT_EQ(b.request({"CHAT", "anyone?"}), (Fields{"CHAT", "1", "not in a world"}));
    // Having left, bob hears of nobody joining until he chooses a world again.
    SimTestClient d;
    enter(d, "dora");
    EXPECT_EQ(a.waitPush("USERJOIN")[2], "dora");
    EXPECT_TRUE(b.waitPush("USERJOIN", 300).empty());

    // A user in another world is not announced; a closed connection leaves.
    SimTestClient c;
    enter(c, "cleo", "hall");
    EXPECT_TRUE(a.waitPush("USERJOIN", 200).empty());
    b.request({"JOINVARS", "yard", "chair", "Blue", "male"});
    b.request({"JOIN"});
    EXPECT_EQ(a.waitPush("USERJOIN")[2], "bob");
    b.close();
    EXPECT_EQ(a.waitPush("USERLEAVE"), (Fields{"USERLEAVE", std::to_string(b.id), "bob"}));
}

TEST_F(ServerTest, FilesAreStoredUnderTheSessionsOwnUser) {
    SimTestClient a;
    ASSERT_TRUE(a.connect(server.port()));
    EXPECT_EQ(a.request({"SENDFILE", "data1.xml", "eA=="})[1], "1") << "not logged in";
    ASSERT_GT(a.login("anna", "pw"), 0);
    const std::string content = std::string("<data>\0\xff</data>", 15);
    EXPECT_EQ(a.request({"SENDFILE", "data1.xml", simControl::encodeBase64(content)}), (Fields{"SENDFILE", "0", "15"}));
    EXPECT_EQ(ntest::readFile(server.filesDir() + "/anna/data1.xml"), content);
    struct stat st;
    ASSERT_EQ(stat((server.filesDir() + "/anna/data1.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const char* name : {"../bob/data1.xml", "..", ".profile", "a/b", ""})
        EXPECT_EQ(a.request({"SENDFILE", name, "eA=="}), (Fields{"SENDFILE", "1", "not a file name"})) << name;
    EXPECT_EQ(a.request({"SENDFILE", "x", "not base64"}), (Fields{"SENDFILE", "1", "bad file bytes"}));
    const std::string big(4 * 1024 * 1024 + 1, 'b');
    EXPECT_EQ(a.request({"SENDFILE", "big", simControl::encodeBase64(big)}, 20000), (Fields{"SENDFILE", "1", "file too large"}));
    EXPECT_FALSE(ntest::fs::exists(server.filesDir() + "/anna/big"));
    // A file whose line is over the line limit is read to its end and
    // refused the same way; the connection stays.
    const std::string huge(5 * 1024 * 1024, 'h');
    EXPECT_EQ(a.request({"SENDFILE", "huge", simControl::encodeBase64(huge)}, 20000),
              (Fields{"SENDFILE", "1", "file too large"}));
    EXPECT_EQ(a.request({"SENDFILE", "data2.xml", "eA=="}), (Fields{"SENDFILE", "0", "1"}));
    EXPECT_FALSE(ntest::fs::exists(server.filesDir() + "/anna/huge"));
}

TEST_F(ServerTest, PosesAreRelayedEchoedAndResent) {
    SimTestClient a, b;
    enter(a, "anna");
    enter(b, "bob");
    a.udpDrain(50);
    b.udpDrain(50);
    auto has = [](const std::vector<Seen>& all, Seen s) { return std::count(all.begin(), all.end(), s) > 0; };
    auto ofType = [](const std::vector<Seen>& all, int type) {
        return std::count_if(all.begin(), all.end(), [&](const Seen& s) { return s.type == type; });
    };

    a.udpSend(simPose(a.id, 5.0f, 6.0f));
    EXPECT_EQ(packetsIn({b.udpReceive()}), (std::vector<Seen>{{1, a.id, 5.0f}}));
    EXPECT_EQ(packetsIn({a.udpReceive()}), (std::vector<Seen>{{1, a.id, 5.0f}})) << "the echo";

    // Voice goes to the listed recipients only; the pose of a pose-and-voice
    // packet to everyone.
    a.udpSend(voicePacket(a.id, {(uint8_t)a.id}));
    a.udpSend(voicePacket(a.id, {(uint8_t)b.id}, true));
    const auto atA = packetsIn(a.udpDrain(150)), atB = packetsIn(b.udpDrain(150));
    EXPECT_TRUE(has(atA, {2, a.id, 0.0f}));
    EXPECT_TRUE(has(atA, {1, a.id, 1.0f}));
    EXPECT_EQ(ofType(atA, 3), 0);
    EXPECT_TRUE(has(atB, {3, a.id, 1.0f}));
    EXPECT_EQ(ofType(atB, 2), 0);

    // While anna stands still her last pose comes again (every 0.25 s with
    // this server's setting).
    const auto again = packetsIn(b.udpDrain(400));
    EXPECT_TRUE(has(again, {1, a.id, 1.0f}));

    // A newcomer's bind, and its hello, are answered with the members' last
    // poses.
    SimTestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    ASSERT_GT(c.login("cleo", "pw"), 0);
    c.request({"JOINVARS", "yard", "chair", "Green", "female"});
    c.udpSend(c.bindDatagram());
    EXPECT_EQ(packetsIn({c.udpReceive()}), (std::vector<Seen>{{1, a.id, 1.0f}})) << "bob has sent no pose";
    c.udpSend(hello(c.id));
    EXPECT_EQ(packetsIn({c.udpReceive()}), (std::vector<Seen>{{1, a.id, 1.0f}}));
    // Not yet a member: its poses go nowhere.
    c.udpSend(simPose(c.id, 9.0f, 9.0f));
    for (const Seen& s : packetsIn(a.udpDrain(100))) EXPECT_NE(s.id, c.id);
}

// Passwords are hashed off the relay: a connection that logs in and out
// ten times in one write (each login a hash of tens of milliseconds) does
// not hold up the poses of a user in a world.  The pose sent after that
// write comes back before the logins are all answered.
TEST_F(ServerTest, PosesFlowWhileLoginsAreChecked) {
    SimTestClient a, loop;
    enter(a, "anna");
    ASSERT_TRUE(loop.connect(server.port()));
    ASSERT_GT(loop.login("mallory", "pw-mallory"), 0);
    ASSERT_EQ(loop.request({"LOGOUT"})[1], "0");
    a.udpDrain(50);
    std::string batch;
    for (int i = 0; i < 10; ++i)
        batch += simControl::encode({"LOGIN", "mallory", "pw-mallory"}) + simControl::encode({"LOGOUT"});
    loop.sendRaw(batch);
    a.udpSend(simPose(a.id, 7.0f, 7.0f));
    bool echoed = false;
    for (int i = 0; i < 50 && !echoed; ++i)
        for (const Seen& s : packetsIn({a.udpReceive(200)})) echoed = echoed || (s.id == a.id && s.x == 7.0f);
    ASSERT_TRUE(echoed);
    int answered = 0;
    while (!loop.readLine(5).empty()) ++answered;
    EXPECT_LT(answered, 20) << "the pose waited for every login";
    // And every login was answered, in order.
    for (int i = answered; i < 20; ++i) EXPECT_EQ(loop.readLine(10000)[1], "0") << i;
}

TEST_F(ServerTest, SpoofedDatagramsChangeNothing) {
    SimTestClient a, b;
    enter(a, "anna");
    enter(b, "bob");
    a.udpSend(simPose(a.id, 1.0f, 1.0f));
    b.udpDrain(100);
    a.udpDrain(100);

    // Bob's socket claims to be anna; a stranger's socket claims to be bob
    // and anna; a datagram with an id nobody has.
    b.udpSend(simPose(a.id, 66.0f, 66.0f));
    SimTestClient stranger;
    ASSERT_TRUE(stranger.connect(server.port()));
    stranger.udpSend(simPose(a.id, 77.0f, 77.0f));
    stranger.udpSend(simPose(b.id, 77.0f, 77.0f));
    stranger.udpSend(simPose(200, 77.0f, 77.0f));
    stranger.udpSend(std::string("\x03\x00\x01", 3));
    // Resent poses carry anna's true place only.
    for (const Seen& s : packetsIn(b.udpDrain(400))) EXPECT_EQ(s.x, 1.0f);
    for (const Seen& s : packetsIn(a.udpDrain(100))) EXPECT_NE(s.x, 77.0f);
    // A newcomer sees anna where she is.
    SimTestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    ASSERT_GT(c.login("cleo", "pw"), 0);
    c.request({"JOINVARS", "yard", "chair", "Green", "female"});
    c.udpSend(c.bindDatagram());
    for (const Seen& s : packetsIn({c.udpReceive()})) EXPECT_EQ(s.x, 1.0f);
}

// A connection that has not logged in, or has logged out, is closed at the
// login deadline (20 s); one logged in stays.  The test moves the server's
// clock on 15 s at a time.
TEST(ServerDeadlines, ConnectionsThatDoNotLogInAreClosedAtTheDeadline) {
    SimServerProcess server({"--test-clock", "15"});
    ASSERT_TRUE(server.start()) << server.log();
    SimTestClient silent, out, in;
    ASSERT_TRUE(silent.connect(server.port()));
    ASSERT_TRUE(out.connect(server.port()));
    ASSERT_TRUE(in.connect(server.port()));
    ASSERT_GT(out.login("olga", "pw-olga"), 0);
    ASSERT_GT(in.login("ines", "pw-ines"), 0);
    EXPECT_EQ(out.request({"LOGOUT"}), (Fields{"LOGOUT", "0"}));
    ASSERT_TRUE(server.advanceClock()) << server.log();  // 15 s: not yet
    EXPECT_FALSE(hostile::closedWithin(silent.tcp, 0));
    EXPECT_FALSE(hostile::closedWithin(out.tcp, 0));
    EXPECT_EQ(in.request({"PING"}), (Fields{"PING", "0"}));
    ASSERT_TRUE(server.advanceClock()) << server.log();  // 30 s
    EXPECT_TRUE(hostile::closedWithin(silent.tcp, ntest::ceilingMs(20)));
    EXPECT_TRUE(hostile::closedWithin(out.tcp, ntest::ceilingMs(20)));
    EXPECT_EQ(in.request({"USERS"}), (Fields{"USERS", "0", "1"}));
}

// Successful logins from one host are bounded too (here 3 within the
// window): a loop of logins and logouts soon waits; other hosts do not.
TEST(ServerLogins, SuccessfulLoginsPerHostAreBounded) {
    SimServerProcess server({"--host-logins", "3"});
    ASSERT_TRUE(server.start()) << server.log();
    SimTestClient loop, other;
    ASSERT_TRUE(loop.connect(server.port()));
    ASSERT_EQ(loop.request({"CREATE", "mallory", "pw-mallory"})[1], "0");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(loop.request({"LOGIN", "mallory", "pw-mallory"})[1], "0") << i;
        ASSERT_EQ(loop.request({"LOGOUT"})[1], "0");
    }
    EXPECT_EQ(loop.request({"LOGIN", "mallory", "pw-mallory"}),
              (Fields{"LOGIN", "5", "too many logins from this host, try again later"}));
    ASSERT_TRUE(other.connect(server.port(), 0, "127.0.0.2"));
    EXPECT_EQ(other.request({"LOGIN", "mallory", "pw-mallory"})[1], "0");
}

// A session silent on both its connection and its datagrams (a client
// stopped) for the silence time (60 s) ends as if it had left: the others
// hear it leave and its user logs in again.  A line ("PING") or a datagram
// keeps a session.  The test moves the server's clock on 40 s at a time.
TEST(ServerSilence, ASilentSessionEndsAsIfItHadLeft) {
    SimServerProcess server({"--silence", "60", "--test-clock", "40"});
    ASSERT_TRUE(server.start()) << server.log();
    SimTestClient anna, bob, cleo;
    for (auto [c, name] : {std::pair{&anna, "anna"}, {&bob, "bob"}, {&cleo, "cleo"}}) {
        ASSERT_TRUE(c->connect(server.port()));
        ASSERT_GT(c->login(name, std::string("pw-") + name), 0);
        ASSERT_EQ(c->request({"JOINVARS", "yard", "chair", "Red", "female"})[1], "0");
        ASSERT_FALSE(c->announce(ntest::ceilingMs(5)).empty());  // the bind and the hello
        ASSERT_EQ(c->request({"JOIN"})[1], "0");
    }
    const std::string bobId = std::to_string(bob.id);
    ASSERT_TRUE(server.advanceClock()) << server.log();  // 40 s: nobody yet
    // Anna only talks, cleo only drives (heard once her pose comes back);
    // bob says nothing.
    EXPECT_EQ(anna.request({"PING"}), (Fields{"PING", "0"}));
    cleo.udpSend(simPose(cleo.id, 3.0f, 1.0f));
    bool echoed = false;
    for (int i = 0; i < 50 && !echoed; ++i) echoed = simBundleHoldsPose(cleo.udpReceive(ntest::ceilingMs(5)), cleo.id, 3.0f);
    ASSERT_TRUE(echoed);
    EXPECT_TRUE(anna.waitPush("USERLEAVE", 0).empty());
    ASSERT_TRUE(server.advanceClock()) << server.log();  // 80 s: bob has been silent too long
    EXPECT_EQ(anna.waitPush("USERLEAVE", ntest::ceilingMs(5)), (Fields{"USERLEAVE", bobId, "bob"}));
    EXPECT_EQ(cleo.waitPush("USERLEAVE", ntest::ceilingMs(5)), (Fields{"USERLEAVE", bobId, "bob"}));
    EXPECT_TRUE(hostile::closedWithin(bob.tcp, ntest::ceilingMs(5)));
    EXPECT_EQ(anna.request({"USERS"}), (Fields{"USERS", "0", "2"}));
    SimTestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    EXPECT_GT(again.login("bob", "pw-bob"), 0);
}

TEST_F(ServerTest, AStoppedServerSaysSoAndKeepsItsAccounts) {
    SimTestClient a;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_GT(a.login("anna", "pw"), 0);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(a.waitPush("SYSMSG"), (Fields{"SYSMSG", "The simulation server is shutting down."}));
    a.close();
    ASSERT_TRUE(server.start());
    SimTestClient b;
    ASSERT_TRUE(b.connect(server.port()));
    EXPECT_EQ(b.request({"LOGIN", "anna", "pw"})[1], "0");
}

}  // namespace
