// The Echowalk hub: logins, roles, tracing, pairing, relaying, partners
// leaving and coming back; in the test's process and as its own program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "hubserver.h"
#include "hubserverfixture.h"
#include "serverpeers.h"

namespace {

class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/hx-hubtest-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        ASSERT_TRUE(writeHubAccounts(dir + "/accounts", {{"anna", "pw-a"}, {"bob", "pw-b"}, {"cleo", "pw-c"},
                                                         {"dan", "pw-d"}}));
        restart();
    }
    // A new hub (the clients go), with these changes to the test's options.
    void restart(const std::function<void(hubOptions&)>& change = nullptr) {
        clients.clear();
        server.reset();
        hubOptions o;
        o.port = 0;
        o.accountsFile = dir + "/accounts";
        o.quiet = true;
        o.loginFailures = 3;
        o.hostLoginFailures = 6;
        o.testClock = 1;  // the clock moves only when the test says (advanceClock)
        if (change) change(o);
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
    // Logged in, role known, traced, "pair" sent.
    HubTestClient& ready(const std::string& name) {
        HubTestClient& c = client();
        EXPECT_GT(c.join(name, "pw-" + name.substr(0, 1)), 0);
        EXPECT_TRUE(c.trace()) << c.last;
        c.send("pair");
        return c;
    }
    void settle() {
        for (int i = 0; i < 20; ++i) server->step(2);
    }

    std::string dir;
    std::unique_ptr<hubServer> server;
    std::vector<std::unique_ptr<HubTestClient>> clients;
};

TEST_F(HubTest, LoginAnswers) {
    struct Case {
        std::string line, answer;
    };
    HubTestClient& first = client();
    ASSERT_EQ(first.join("anna", "pw-a"), 1);
    const Case cases[] = {
        {"login nobody pw", "nack login NoSuchUser"},
        {"login bob wrong", "nack login InvalidPassword"},
        {"login anna pw-a", "nack login UserAlreadyLoggedIn"},
        {"login bob pw b", "nack login BadLine"},
        {"login bob", "nack login BadLine"},
        {"login bob pw-b", "ack login"},
    };
    for (const Case& c : cases) {
        HubTestClient& other = client();
        other.send(c.line);
        if (c.answer == "ack login") {
            // With the session's token.
            EXPECT_TRUE(other.loggedIn()) << c.line << " -> " << other.last;
            EXPECT_EQ(other.token.size(), 32u) << other.last;
        } else {
            EXPECT_TRUE(other.expect(c.answer)) << c.line << " -> " << other.last;
        }
    }
    // A session logs in once; before that nothing else is answered.
    HubTestClient& fresh = client();
    fresh.send("request id");
    fresh.send("request teacher");
    EXPECT_TRUE(fresh.quiet());
    first.send("login bob pw-b");
    EXPECT_TRUE(first.quiet());
}

TEST_F(HubTest, RepeatedFailuresAreRefusedForAWhile) {
    for (int i = 0; i < 3; ++i) {
        HubTestClient& c = client();
        c.send("login bob wrong");
        ASSERT_TRUE(c.expect("nack login InvalidPassword"));
    }
    HubTestClient& c = client();
    c.send("login bob pw-b");
    EXPECT_TRUE(c.expect("nack login TooManyFailures"));
    // Only bob from this host: another user of the same host (a lab behind
    // one address) still logs in.
    HubTestClient& other = client();
    other.send("login anna pw-a");
    EXPECT_TRUE(other.loggedIn()) << other.last;
    server->advanceClock(61);
    HubTestClient& later = client();
    later.send("login bob pw-b");
    EXPECT_TRUE(later.loggedIn()) << later.last;
    // Failures under many names (here 6) refuse the whole host.
    for (int i = 0; i < 6; ++i) {
        HubTestClient& c = client();
        c.send("login nobody" + std::to_string(i) + " pw");
        ASSERT_TRUE(c.expect("nack login NoSuchUser"));
    }
    HubTestClient& refused = client();
    refused.send("login cleo pw-c");
    EXPECT_TRUE(refused.expect("nack login TooManyFailures"));
}

// Successful logins from one host are bounded (here 3 within the window);
// other hosts still log in.
TEST_F(HubTest, SuccessfulLoginsPerHostAreBounded) {
    restart([](hubOptions& o) { o.hostLogins = 3; });
    for (const char* name : {"anna", "bob", "cleo"}) {
        HubTestClient& c = client();
        c.send(std::string("login ") + name + " pw-" + name[0]);
        ASSERT_TRUE(c.loggedIn()) << name << ": " << c.last;
        c.close();
        settle();
    }
    HubTestClient& fourth = client();
    fourth.send("login dan pw-d");
    EXPECT_TRUE(fourth.expect("nack login TooManyLogins")) << fourth.last;
    clients.push_back(std::make_unique<HubTestClient>([this] { server->step(2); }));
    HubTestClient& elsewhere = *clients.back();
    ASSERT_TRUE(elsewhere.connect(server->getPort(), "127.0.0.2"));
    elsewhere.send("login dan pw-d");
    EXPECT_TRUE(elsewhere.loggedIn()) << elsewhere.last;
}

TEST_F(HubTest, IdsFromOneAndRolesByArrival) {
    HubTestClient& a = client();
    HubTestClient& b = client();
    HubTestClient& c = client();
    EXPECT_EQ(a.join("anna", "pw-a"), 1);
    EXPECT_FALSE(a.student);
    EXPECT_EQ(b.join("bob", "pw-b"), 2);
    EXPECT_TRUE(b.student) << "a teacher is waiting";
    EXPECT_EQ(c.join("cleo", "pw-c"), 3);
    EXPECT_FALSE(c.student) << "the waiting teacher has its student";
    // The role stays; a freed id is given again.
    a.send("request teacher");
    EXPECT_TRUE(a.expect("info teacher 0"));
    b.close();
    settle();
    HubTestClient& d = client();
    EXPECT_EQ(d.join("dan", "pw-d"), 2);
    EXPECT_TRUE(d.student);
}

TEST_F(HubTest, TraceOnlyFromTheSessionsHostForAKnownId) {
    HubTestClient& a = client();
    ASSERT_EQ(a.join("anna", "pw-a"), 1);
    a.udpSend("tracer 7");
    a.udpSend("tracer x1");
    a.udpSend("tracer ");
    a.udpSend("tracer 1");
    a.udpSend("tracer 1 " + a.token + "x");
    a.udpSend("tracer 7 " + a.token);
    EXPECT_TRUE(a.quiet());
    EXPECT_TRUE(a.trace());
    // Another session cannot take over a traced address.
    HubTestClient& b = client();
    ASSERT_EQ(b.join("bob", "pw-b"), 2);
    a.udpSend("tracer 2");
    EXPECT_TRUE(b.quiet());
}

TEST_F(HubTest, PairedClientsRelayCommandsAndPackets) {
    HubTestClient& teacher = ready("anna");
    EXPECT_TRUE(teacher.quiet()) << "alone, nobody to pair with";
    HubTestClient& student = ready("bob");
    ASSERT_TRUE(student.expect("info partner ready"));
    ASSERT_TRUE(teacher.expect("info partner ready"));
    EXPECT_EQ(server->getPartner(1), 2);
    EXPECT_EQ(server->getRole(1), hubServer::Teacher);
    EXPECT_EQ(server->getRole(2), hubServer::Student);

    // Commands: as they came, the "pass " dropped.
    teacher.send("pass cmd tcl /sys/ew/link.loadsndobj 0 \"Cricket\"");
    EXPECT_TRUE(student.expect("cmd tcl /sys/ew/link.loadsndobj 0 \"Cricket\"")) << student.last;
    student.send("pass cmd tcl /sys/ew/avteacher.step 1");
    EXPECT_TRUE(teacher.expect("cmd tcl /sys/ew/avteacher.step 1"));
    // A line split over two writes goes on whole.
    teacher.sendRaw("pass cmd tcl /sys/ew/avstudent.set");
    settle();
    teacher.sendRaw("evalmode 1\r\n");
    EXPECT_TRUE(student.expect("cmd tcl /sys/ew/avstudent.setevalmode 1"));

    // Packets: valid ones unchanged to the partner, others dropped.
    const std::string p = simPose(0, 3.5f, -2.0f);
    teacher.udpSend(p);
    EXPECT_EQ(student.udpReceive(), p);
    student.udpSend(simPose(4, 1.0f, 1.0f));
    EXPECT_EQ(teacher.udpReceive(), simPose(4, 1.0f, 1.0f));
    const uint64_t dropped = server->getStats().datagramsDropped;
    teacher.udpSend("junk");
    teacher.udpSend(p + "x");
    EXPECT_EQ(student.udpReceive(200), "");
    EXPECT_EQ(server->getStats().datagramsDropped, dropped + 2);
    // A stranger's datagram goes nowhere.
    HubTestClient& stranger = client();
    stranger.udpSend(p);
    EXPECT_EQ(student.udpReceive(200), "");
    EXPECT_EQ(teacher.udpReceive(200), "");
}

TEST_F(HubTest, UnpairedCommandsAndPacketsGoNowhere) {
    HubTestClient& a = ready("anna");
    HubTestClient& b = client();
    ASSERT_GT(b.join("bob", "pw-b"), 0);
    ASSERT_TRUE(b.trace());
    a.send("pass cmd tcl /sys/ew/avstudent.starttrialtimer");
    a.udpSend(simPose(0, 1, 1));
    EXPECT_TRUE(b.quiet());
    EXPECT_EQ(b.udpReceive(200), "");
    EXPECT_EQ(server->getStats().commandsRelayed, 0u);
}

// The relay budget: far more than a person at either end sends is passed
// on (bursts, and a steady pace over a long time), and only a session that
// passes it is closed; its partner stays and waits for the next one.
TEST_F(HubTest, TheRelayBudgetClosesOnlyTheOneWhoFloods) {
    HubTestClient& teacher = ready("anna");
    HubTestClient& student = ready("bob");
    ASSERT_TRUE(student.expect("info partner ready"));
    ASSERT_TRUE(teacher.expect("info partner ready"));
    const std::string step = "pass cmd tcl /sys/ew/avteacher.step 1";
    auto burst = [&](HubTestClient& from, const std::string& line, int n) {
        std::string all;
        for (int i = 0; i < n; ++i) all += line + "\r\n";
        from.sendRaw(all);
    };
    auto heard = [&](HubTestClient& to, const std::string& line, int n) {
        for (int i = 0; i < n; ++i)
            if (!to.expect(line)) return false;
        return true;
    };
    // A burst of 900 steps, then 150 a second for twenty seconds, then a
    // burst of 200 summaries of 1,000 characters: all passed on.
    burst(student, step, 900);
    EXPECT_TRUE(heard(teacher, step.substr(5), 900)) << teacher.last;
    for (int s = 0; s < 20; ++s) {
        server->advanceClock(1.0);
        burst(student, step, 150);
        ASSERT_TRUE(heard(teacher, step.substr(5), 150)) << s << ": " << teacher.last;
    }
    server->advanceClock(10.0);
    const std::string summary = "pass cmd tcl /sys/ew/avteacher.foundtarget \"" + std::string(1000, 'T') + "\"";
    burst(student, summary, 200);
    EXPECT_TRUE(heard(teacher, summary.substr(5), 200)) << teacher.last;
    EXPECT_EQ(server->getStats().relayFloods, 0u);

    // Past the budget: the student goes, the teacher hears it after what
    // was passed on, and is paired again with the next student.
    server->advanceClock(10.0);
    burst(student, step, 1500);
    std::string line;
    do line = teacher.readLine(); while (line == step.substr(5));
    EXPECT_EQ(line, "info partner left");
    EXPECT_EQ(student.readLine(), "<closed>");
    EXPECT_EQ(server->getStats().relayFloods, 1u);
    HubTestClient& next = ready("cleo");
    EXPECT_TRUE(next.expect("info partner ready"));
    EXPECT_TRUE(teacher.expect("info partner ready"));
}

TEST_F(HubTest, PartnerLeavingAndANewOneComing) {
    HubTestClient& teacher = ready("anna");
    HubTestClient& student = ready("bob");
    ASSERT_TRUE(student.expect("info partner ready"));
    ASSERT_TRUE(teacher.expect("info partner ready"));

    student.close();
    EXPECT_TRUE(teacher.expect("info partner left")) << teacher.last;
    EXPECT_EQ(server->getPartner(1), 0);

    // The next student is paired with the waiting teacher at once.
    HubTestClient& next = ready("cleo");
    EXPECT_TRUE(next.student);
    EXPECT_TRUE(next.expect("info partner ready"));
    EXPECT_TRUE(teacher.expect("info partner ready"));
    EXPECT_EQ(server->getPartner(1), next.id);
}

TEST_F(HubTest, SilenceEndsASession) {
    HubTestClient& teacher = ready("anna");
    HubTestClient& student = ready("bob");
    ASSERT_TRUE(student.expect("info partner ready"));
    ASSERT_TRUE(teacher.expect("info partner ready"));
    server->advanceClock(100);
    teacher.send("ping");  // the teacher keeps talking, the student does not
    settle();
    server->advanceClock(100);
    EXPECT_TRUE(teacher.expect("info partner left")) << teacher.last;
    EXPECT_EQ(student.readLine(), "<closed>");
    EXPECT_EQ(server->getNumSessions(), 1);
}

// Before login a connection is closed at the login deadline (20 s)
// whatever it sends, and at once for a line over the short limit (4 KiB); a
// logged-in session is kept by its lines and takes longer ones.
TEST_F(HubTest, ConnectionsThatDoNotLogInAreClosed) {
    HubTestClient& chatty = client();
    HubTestClient& longLine = client();
    HubTestClient& in = client();
    ASSERT_GT(in.join("anna", "pw-a"), 0);
    for (int i = 0; i < 5; ++i) {
        chatty.send("ping");
        in.send("ping");
        settle();
        server->advanceClock(10);
    }
    EXPECT_EQ(chatty.readLine(), "<closed>");
    longLine.sendRaw(std::string(5000, 'x'));
    EXPECT_EQ(longLine.readLine(), "<closed>");
    in.send("pass cmd tcl " + std::string(5000, 'x'));
    in.send("request id");
    EXPECT_TRUE(in.expect("info id 1")) << in.last;
    EXPECT_EQ(server->getNumSessions(), 1);
}

TEST_F(HubTest, AnOverlongLineClosesTheConnection) {
    HubTestClient& a = client();
    ASSERT_GT(a.join("anna", "pw-a"), 0);
    a.sendRaw("pass cmd tcl " + std::string(hubServer::MaxLineLength + 10, 'x'));
    EXPECT_EQ(a.readLine(), "<closed>");
    EXPECT_EQ(server->getNumSessions(), 0);
}

// ---------------------------------------------------------------------------
// The program

TEST(HubProgram, ServesAndNeverLogsAPassword) {
    HubServerProcess hub(std::vector<std::pair<std::string, std::string>>{{"anna", "Secret-1"}});
    ASSERT_TRUE(hub.start()) << hub.log();
    struct stat st;
    ASSERT_EQ(stat(hub.accountsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    HubTestClient c;
    ASSERT_TRUE(c.connect(hub.port()));
    c.send("login anna Wrong-2");
    EXPECT_TRUE(c.expect("nack login InvalidPassword"));
    c.send("login anna Secret-1");
    EXPECT_TRUE(c.loggedIn()) << c.last;
    ASSERT_FALSE(c.token.empty());
    EXPECT_EQ(hub.stop(), 0);
    const std::string log = hub.log();
    EXPECT_NE(log.find("login of anna"), std::string::npos) << log;
    EXPECT_EQ(log.find(c.token), std::string::npos);
    EXPECT_EQ(log.find("Secret-1"), std::string::npos);
    EXPECT_EQ(log.find("Wrong-2"), std::string::npos);
}

TEST(HubProgram, AddsAccountsFromStandardInput) {
    char templ[] = "/tmp/hx-hubacc-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    const std::string program = ServerProcess::program("hubserver");
    auto add = [&](const std::string& name, const std::string& password) {
        std::string cmd = "printf '%s\\n' '" + password + "' | '" + program + "' --accounts '" + dir +
                          "/accounts' --add-account '" + name + "' >/dev/null 2>&1";
        int status = system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(add("anna", "pw-a"), 0);
    EXPECT_EQ(add("anna", "again"), 1) << "the name is taken";
    EXPECT_EQ(add("two words", "pw"), 2);
    EXPECT_EQ(add("bob", "pass word"), 2);
    simAccounts accounts;
    std::string why;
    ASSERT_TRUE(accounts.load(dir + "/accounts", why)) << why;
    EXPECT_TRUE(accounts.check("anna", "pw-a"));
    EXPECT_EQ(accounts.size(), 1u);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
