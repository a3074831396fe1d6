// Peers that ask without waiting for the answers, through each real server
// (the simulation server and the hub, each its own process): a connection
// that sends thousands of requests in one write must not hold up another
// user's request behind all of its own.  Fairness is seen in the order of
// what the flooder hears: the honest user's line reaches the flooder's
// stream (a chat line, a relayed command) and tells how many of the
// flood's requests the server had answered when it took the honest one.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostilepeers.h"
#include "hubserverfixture.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

using Fields = std::vector<std::string>;

const int kFlood = 5000;
// The lines a connection may send at once at each server's default rate.
const int kSimAllowance = 100, kHubAllowance = 2500;

// A member of a world pipelines kFlood requests in one write; another
// member's chat line, said after that write, reaches the flooder once at
// most the flooder's allowance (100 lines) is answered, and the honest
// member's own request is answered meanwhile.  The server's clock stands
// still, so the allowance does not grow while the test runs.
TEST(HostilePipelining, AFloodOfRequestsDoesNotHoldUpAnotherMember) {
    struct Case {
        const char* request;
        const char* answer;  // the first field of the answer that ends it
    };
    const Case cases[] = {{"PING", "PING"}, {"USERS", "USERS"}, {"X", "ERROR"}};
    for (const Case& k : cases) {
        SimServerProcess server({"--test-clock", "1"});
        ASSERT_TRUE(server.start()) << server.log();
        SimTestClient mallory, anna;
        ASSERT_TRUE(mallory.enterYard(server.port(), "mallory", "127.0.0.2"));
        ASSERT_TRUE(anna.enterYard(server.port(), "anna", "127.0.0.1"));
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
        EXPECT_LE(before, kSimAllowance) << k.request << ": the chat line waited for the flood";
    }
}

// The same on the hub: a paired session pipelines requests; its partner's
// command, passed after that write, reaches it once at most the flooder's
// allowance (ten seconds' worth at the hub's 250 lines a second) is
// answered: the rest waits for its time, which here never comes, as the
// hub's clock stands still (on a busy machine the whole allowance may be
// answered before the partner's line is even read).
TEST(HostilePipelining, AFloodOfRequestsDoesNotHoldUpTheHubsPartner) {
    struct Case {
        const char* request;
        const char* answer;  // how its answer begins
    };
    const Case cases[] = {{"request id", "info id "}, {"request teacher", "info teacher "}};
    for (const Case& k : cases) {
        HubServerProcess hub(std::vector<std::pair<std::string, std::string>>{{"teacher", "pw-t"}, {"mallory", "pw-m"}},
                             {"--test-clock", "1"});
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
        EXPECT_LE(before, kHubAllowance) << k.request << ": the partner's command waited for the flood";
    }
}

// Lines that have come on fd so far, read without waiting.
int linesCome(int fd) {
    char buf[65536];
    int lines = 0;
    for (ssize_t n; (n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) lines += (int)std::count(buf, buf + n, '\n');
    return lines;
}

// A connection may send ten seconds' worth of lines at once (100 at 10 a
// second, the simulation server's default), then 10 a second: what it
// sends faster waits unread, neither answered nor dropped, and the
// connection stays.  The server's clock moves a second at a time, when the
// test says.
TEST(HostilePipelining, ALineAllowanceGrowsWithTheServersClock) {
    struct Case {
        const char* server;
        std::function<std::unique_ptr<ServerProcess>()> make;
        // Connects from 127.0.0.2 (logged in where only that is
        // answered); the lines it has sent so far.
        std::function<int(int port, int& fd)> prepare;
        std::string request;
    };
    const std::vector<std::string> clock = {"--test-clock", "1", "--line-rate", "10"};
    std::unique_ptr<HubTestClient> hubClient;
    const Case cases[] = {
        {"simserver", [&] { return std::make_unique<SimServerProcess>(clock); },
         [](int port, int& fd) {
             fd = hostile::connectFrom("127.0.0.2", port);
             return 0;
         },
         simControl::encode({"PING"})},
        {"hubserver",
         [&] {
             return std::make_unique<HubServerProcess>(
                 std::vector<std::pair<std::string, std::string>>{{"mallory", "pw-m"}}, clock);
         },
         [&](int port, int& fd) {
             hubClient = std::make_unique<HubTestClient>();
             if (!hubClient->connect(port, "127.0.0.2") || hubClient->join("mallory", "pw-m") <= 0) return -1;
             fd = hubClient->tcp;
             return 3;  // login, request id, request teacher
         },
         "request id\r\n"},
    };
    const int kBurst = 100, kPerSecond = 10;
    for (const Case& k : cases) {
        std::unique_ptr<ServerProcess> server = k.make();
        ASSERT_TRUE(server->start()) << k.server;
        int fd = -1;
        const int used = k.prepare(server->port(), fd);
        ASSERT_GE(used, 0) << k.server;
        ASSERT_GE(fd, 0) << k.server;
        std::string flood;
        for (int i = 0; i < 3 * kBurst; ++i) flood += k.request;
        ASSERT_EQ(::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL), (ssize_t)flood.size()) << k.server;
        int answered = 0;
        ASSERT_TRUE(ntest::waitUntil(
            [&] {
                answered += linesCome(fd);
                return answered >= kBurst - used;
            },
            ntest::ceiling(20)))
            << k.server << ": " << answered;
        for (int second = 1; second <= 2; ++second) {
            ASSERT_TRUE(server->advanceClock()) << k.server << ": " << server->log();
            answered += linesCome(fd);
            EXPECT_EQ(answered, kBurst - used + second * kPerSecond) << k.server << " after " << second << " s";
        }
        EXPECT_FALSE(hostile::closedWithin(fd, 0)) << k.server;
        if (k.server == std::string("simserver")) ::close(fd);
    }
}

}  // namespace
