// Echowalk partners who do not mean well, through the hub program: the hub
// pairs whoever waits in the other role, so a partner may be a stranger.
// A partner that floods its relayed commands must not throw the other off
// the hub, every session's end is logged with its reason, and a session is
// paired only once its UDP address is traced.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "hostilepeers.h"
#include "hubserverfixture.h"
#include "serverpeers.h"
#include "test/ntestsupport.h"

namespace {

class HostilePartners : public ::testing::Test {
protected:
    void SetUp() override {
        // The hub's clock moves only when the test says (100 s a step).
        hub = std::make_unique<HubServerProcess>(
            std::vector<std::pair<std::string, std::string>>{{"anna", "pw-a"}, {"bob", "pw-b"}, {"cleo", "pw-c"}},
            std::vector<std::string>{"--test-clock", "100"});
        ASSERT_TRUE(hub->start()) << hub->log();
    }
    HubTestClient& client() {
        clients.push_back(std::make_unique<HubTestClient>());
        EXPECT_TRUE(clients.back()->connect(hub->port()));
        return *clients.back();
    }
    // anna, the teacher, and bob, the student, paired.
    void pair(HubTestClient& anna, HubTestClient& bob) {
        ASSERT_GT(anna.join("anna", "pw-a"), 0);
        ASSERT_TRUE(anna.trace()) << anna.last;
        anna.send("pair");
        ASSERT_GT(bob.join("bob", "pw-b"), 0);
        ASSERT_TRUE(bob.student);
        ASSERT_TRUE(bob.trace()) << bob.last;
        bob.send("pair");
        ASSERT_TRUE(bob.expect("info partner ready")) << bob.last;
        ASSERT_TRUE(anna.expect("info partner ready")) << anna.last;
    }

    std::unique_ptr<HubServerProcess> hub;
    std::vector<std::unique_ptr<HubTestClient>> clients;
};

// What a reader of the hub's lines has seen: everything it received, and
// whether the hub closed its connection.
struct Reader {
    std::string in;
    bool closed = false;
    // One receive of at most size bytes, without waiting.
    void receiveOnce(int fd, size_t size) {
        if (closed) return;
        std::string buf(size, '\0');
        ssize_t n = recv(fd, buf.data(), size, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
        if (n > 0) in.append(buf.data(), (size_t)n);
    }
    bool heard(const std::string& line) const { return in.find(line + "\r\n") != std::string::npos; }
};

// A student paired with a real teacher sends relayed commands in a loop
// while the teacher reads as an Echowalk client does in its 10 ms tick.
// The one who floods goes; the teacher stays, hears that its partner
// left, and the log says why the student's session ended.
TEST_F(HostilePartners, APartnerFloodingRelayedCommandsIsClosedNotTheOther) {
    struct Flood {
        const char* what;
        std::string line;
    };
    const Flood floods[] = {
        {"a trial's summary of 16,000 characters",
         "pass cmd tcl /sys/ew/avteacher.foundtarget \"" + std::string(16000, 'A') + "\"\r\n"},
        {"valid footsteps", "pass cmd tcl /sys/ew/avteacher.step 1\r\n"},
    };
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.what);
        clients.clear();
        SetUp();
        HubTestClient& anna = client();
        HubTestClient& bob = client();
        pair(anna, bob);
        std::string burst;
        while (burst.size() < 64 * 1024) burst += f.line;

        Reader teacher, student;
        auto nextTick = std::chrono::steady_clock::now();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(30));
        while (!student.closed && !teacher.closed && std::chrono::steady_clock::now() < end) {
            hostile::sendSome(bob.tcp, burst);
            student.receiveOnce(bob.tcp, 65536);
            if (std::chrono::steady_clock::now() >= nextTick) {
                // The teacher's tick: one receive of 32 KiB.
                teacher.receiveOnce(anna.tcp, 32768);
                nextTick += std::chrono::milliseconds(10);
            }
        }
        EXPECT_TRUE(student.closed) << "the flooding student is still connected";
        EXPECT_FALSE(teacher.closed) << "the teacher was thrown off the hub";
        // The teacher reads on and is told its partner left.
        ntest::waitUntil([&] {
            teacher.receiveOnce(anna.tcp, 1 << 20);
            return teacher.closed || teacher.heard("info partner left");
        }, ntest::ceiling(20));
        EXPECT_TRUE(teacher.heard("info partner left"));
        EXPECT_FALSE(teacher.closed);
        EXPECT_TRUE(hub->waitForLog("session 2 (bob) closed: it relayed commands to its partner faster than",
                                    ntest::ceiling(20)))
            << hub->log();
        EXPECT_EQ(hub->log().find("session 1 (anna) closed"), std::string::npos) << hub->log();
        // The teacher is paired with the next student as before.
        HubTestClient& cleo = client();
        ASSERT_GT(cleo.join("cleo", "pw-c"), 0);
        ASSERT_TRUE(cleo.student);
        ASSERT_TRUE(cleo.trace()) << cleo.last;
        cleo.send("pair");
        EXPECT_TRUE(cleo.expect("info partner ready")) << cleo.last;
    }
}

// Every end of a session is logged with its reason.
TEST_F(HostilePartners, EverySessionsCloseIsLoggedWithItsReason) {
    struct Case {
        const char* what;
        std::function<void(HubTestClient& anna, HubTestClient& bob)> end;
        std::string reason;
    };
    const Case cases[] = {
        {"the client hangs up", [](HubTestClient&, HubTestClient& b) { b.close(); }, "the client closed the connection"},
        {"a line too long", [](HubTestClient&, HubTestClient& b) { b.sendRaw(std::string(20000, 'x') + "\r\n"); },
         "a line longer than 16384 bytes"},
        {"silence",
         [this](HubTestClient& a, HubTestClient&) {
             // 200 s pass; anna is heard after the first 100 (her answer
             // says the hub took her line), bob never.
             ASSERT_TRUE(hub->advanceClock());
             a.send("request id");
             ASSERT_TRUE(a.expect("info id 1")) << a.last;
             ASSERT_TRUE(hub->advanceClock());
         },
         "silent for 150 s"},
        {"a flood of relayed commands",
         [](HubTestClient&, HubTestClient& b) {
             const std::string line = "pass cmd tcl /sys/ew/avteacher.step 2\r\n";
             std::string burst;
             while (burst.size() < 128 * 1024) burst += line;
             for (int i = 0; i < 4; ++i) b.sendRaw(burst);
         },
         "it relayed commands to its partner faster than 32 KiB or 200 lines a second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clients.clear();
        SetUp();
        HubTestClient& anna = client();
        HubTestClient& bob = client();
        pair(anna, bob);
        c.end(anna, bob);
        EXPECT_TRUE(hub->waitForLog("session 2 (bob) closed: " + c.reason + "\n", ntest::ceiling(20))) << hub->log();
        // The partner hears it (after the relayed lines, if any).
        std::string line;
        do line = anna.readLine(ntest::ceilingMs(20)); while (line.compare(0, 8, "cmd tcl ") == 0);
        EXPECT_EQ(line, "info partner left");
    }
}

// A session that never sent its UDP trace is not paired: its partner's
// packets would have nowhere to go.  Once it traces, the pair is made.
TEST_F(HostilePartners, OnlyTracedSessionsArePaired) {
    for (bool teacherTraces : {false, true}) {
        SCOPED_TRACE(teacherTraces ? "the student does not trace" : "the teacher does not trace");
        clients.clear();
        SetUp();
        HubTestClient& anna = client();
        HubTestClient& bob = client();
        ASSERT_GT(anna.join("anna", "pw-a"), 0);
        ASSERT_GT(bob.join("bob", "pw-b"), 0);
        HubTestClient& traced = teacherTraces ? anna : bob;
        HubTestClient& untraced = teacherTraces ? bob : anna;
        ASSERT_TRUE(traced.trace()) << traced.last;
        traced.send("pair");
        untraced.send("pair");
        EXPECT_TRUE(traced.quiet(300)) << traced.last;
        EXPECT_TRUE(untraced.quiet(300)) << untraced.last;
        // The traced one's packets go nowhere meanwhile.
        const std::string p = simPose(0, 1.0f, 2.0f);
        traced.udpSend(p);
        EXPECT_EQ(untraced.udpReceive(200), "");

        // The trace pairs them, and the packets flow both ways.
        ASSERT_TRUE(untraced.trace()) << untraced.last;
        EXPECT_TRUE(untraced.expect("info partner ready")) << untraced.last;
        EXPECT_TRUE(traced.expect("info partner ready")) << traced.last;
        traced.udpSend(p);
        EXPECT_EQ(untraced.udpReceive(), p);
        untraced.udpSend(p);
        EXPECT_EQ(traced.udpReceive(), p);
    }
}

}  // namespace
