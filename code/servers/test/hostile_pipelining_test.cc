// Peers that ask without waiting for the answers, through each real server
// (the simulation server and the hub, each its own process): a connection
// that sends thousands of requests in one write must not hold up another
// user's request behind all of its own.  Fairness is seen in the order of
// what the flooder hears: the honest user's line reaches the flooder's
// stream (a chat line, a relayed command) and tells how many of the
// flood's requests the server had answered when it took the honest one.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hubserverfixture.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

using Fields = std::vector<std::string>;

const int kFlood = 5000;

// A user in the world "yard" of the simulation server, from the loopback
// address from.
void enterYard(SimTestClient& c, int port, const std::string& name, const std::string& from) {
    ASSERT_TRUE(c.connect(port, 0, from));
    ASSERT_GT(c.login(name, "pw-" + name), 0);
    ASSERT_EQ(c.request({"JOINVARS", "yard", "chair", "Red", "female"}), (Fields{"JOINVARS", "0"}));
    ASSERT_FALSE(c.announce(ntest::ceilingMs(5)).empty());
    ASSERT_EQ(c.request({"JOIN"}), (Fields{"JOIN", "0"}));
}

// A member of a world pipelines kFlood requests in one write; another
// member's chat line, said after that write, reaches the flooder before
// most of the flood is answered, and the honest member's own request is
// answered meanwhile.
TEST(HostilePipelining, AFloodOfRequestsDoesNotHoldUpAnotherMember) {
    struct Case {
        const char* request;
        const char* answer;  // the first field of the answer that ends it
    };
    const Case cases[] = {{"PING", "PING"}, {"USERS", "USERS"}, {"X", "ERROR"}};
    for (const Case& k : cases) {
        SimServerProcess server;
        ASSERT_TRUE(server.start()) << server.log();
        SimTestClient mallory, anna;
        enterYard(mallory, server.port(), "mallory", "127.0.0.2");
        enterYard(anna, server.port(), "anna", "127.0.0.1");
        mallory.waitPush("USERJOIN", ntest::ceilingMs(5));
        std::string flood;
        for (int i = 0; i < kFlood; ++i) flood += simControl::encode({k.request});
        mallory.sendRaw(flood);
        ASSERT_EQ(anna.request({"CHAT", "marker"}, ntest::ceilingMs(20)), (Fields{"CHAT", "0"})) << k.request;
        ASSERT_EQ(anna.request({"PING"}, ntest::ceilingMs(20)), (Fields{"PING", "0"})) << k.request;
        int before = 0;
        for (;;) {
            Fields f = mallory.readLine(ntest::ceilingMs(20));
            ASSERT_FALSE(f.empty()) << k.request << ": no chat line after " << before << " answers";
            if (f[0] == "TEXTCHAT") {
                EXPECT_EQ(f.back(), "marker");
                break;
            }
            if (f[0] == k.answer) ++before;
        }
        EXPECT_LT(before, kFlood / 2) << k.request << ": the chat line waited for the flood";
    }
}

// The same on the hub: a paired session pipelines requests; its partner's
// command, passed after that write, reaches it before most are answered.
TEST(HostilePipelining, AFloodOfRequestsDoesNotHoldUpTheHubsPartner) {
    struct Case {
        const char* request;
        const char* answer;  // how its answer begins
    };
    const Case cases[] = {{"request id", "info id "}, {"request teacher", "info teacher "}};
    for (const Case& k : cases) {
        HubServerProcess hub(std::vector<std::pair<std::string, std::string>>{{"teacher", "pw-t"}, {"mallory", "pw-m"}});
        ASSERT_TRUE(hub.start()) << hub.log();
        // The flooder first: its lines are the first in each step.
        HubTestClient mallory, teacher;
        ASSERT_TRUE(mallory.connect(hub.port(), "127.0.0.2"));
        ASSERT_TRUE(teacher.connect(hub.port()));
        ASSERT_GT(mallory.join("mallory", "pw-m"), 0);
        ASSERT_GT(teacher.join("teacher", "pw-t"), 0);
        ASSERT_TRUE(teacher.trace());
        ASSERT_TRUE(mallory.trace());
        teacher.send("pair");
        mallory.send("pair");
        ASSERT_TRUE(teacher.expect("info partner ready"));
        ASSERT_TRUE(mallory.expect("info partner ready"));
        std::string flood;
        for (int i = 0; i < kFlood; ++i) flood += std::string(k.request) + "\r\n";
        mallory.sendRaw(flood);
        teacher.send("pass cmd tcl marker");
        teacher.send("request id");
        ASSERT_TRUE(teacher.expect("info id " + std::to_string(teacher.id), ntest::ceilingMs(20))) << teacher.last;
        int before = 0;
        for (;;) {
            const std::string line = mallory.readLine(ntest::ceilingMs(20));
            ASSERT_TRUE(!line.empty() && line != "<closed>")
                << k.request << ": no command after " << before << " answers";
            if (line == "cmd tcl marker") break;
            if (line.rfind(k.answer, 0) == 0) ++before;
        }
        EXPECT_LT(before, kFlood / 2) << k.request << ": the partner's command waited for the flood";
    }
}

}  // namespace
