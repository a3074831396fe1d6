// Attackers on the connections of each real server (the simulation server
// and the hub, each its own process), beside an honest user who must keep
// being served while the server's memory stays bounded: connections that
// never say a word, and lines that never end.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostilepeers.h"
#include "test/ntestsupport.h"
#include "hubserverfixture.h"
#include "simserverfixture.h"

namespace {

// One of the servers, and how an honest user logs in to it.
struct Target {
    const char* name;
    std::function<std::unique_ptr<ServerProcess>()> make;
    // Logs in user n from the loopback address from; true once accepted.
    std::function<bool(int port, const std::string& from, int n)> login;
};

std::vector<Target> targets() {
    return {
        {"simserver", [] { return std::make_unique<SimServerProcess>(); },
         [](int port, const std::string& from, int n) {
             SimTestClient c;
             return c.connect(port, 0, from) && c.login("honest" + std::to_string(n), "pw-honest") > 0;
         }},
        {"hubserver",
         [] {
             std::vector<std::pair<std::string, std::string>> users;
             for (int n = 0; n < 4; ++n) users.push_back({"honest" + std::to_string(n), "pw-honest"});
             return std::make_unique<HubServerProcess>(users);
         },
         [](int port, const std::string& from, int n) {
             HubTestClient c;
             return c.connect(port, from) && c.join("honest" + std::to_string(n), "pw-honest") > 0;
         }},
    };
}

// The memory a server may grow by under these attacks.
const long kGrowthKiB = 32 * 1024;

// 600 connections from one host that never say a word: an honest user of
// another host, and one of the attacker's own host (a lab behind one
// address), still log in; the server keeps its limit of connections.
TEST(HostileConnections, IdleConnectionsLeaveRoomForHonestLogins) {
    for (const Target& t : targets()) {
        std::unique_ptr<ServerProcess> server = t.make();
        ASSERT_TRUE(server->start()) << t.name;
        const long before = ntest::rssKiB(server->getPid());
        hostile::Connections idle;
        EXPECT_EQ(idle.open(600, "127.0.0.2", server->port()), 600) << t.name;
        EXPECT_TRUE(t.login(server->port(), "127.0.0.1", 0)) << t.name << ": " << server->log();
        EXPECT_TRUE(t.login(server->port(), "127.0.0.2", 1)) << t.name << ": " << server->log();
        EXPECT_LT(ntest::rssKiB(server->getPid()) - before, kGrowthKiB) << t.name;
        EXPECT_TRUE(server->waitForLog("that had not logged in, to make room", ntest::ceiling(10))) << t.name;
    }
}

// 100 connections that each send a megabyte with no line end before they
// log in: each is cut off at the short limit, the server's memory stays
// level, and an honest user still logs in.
TEST(HostileConnections, LinesThatNeverEndAreCutShortBeforeLogin) {
    for (const Target& t : targets()) {
        std::unique_ptr<ServerProcess> server = t.make();
        ASSERT_TRUE(server->start()) << t.name;
        const long before = ntest::rssKiB(server->getPid());
        hostile::Connections longLines;
        ASSERT_EQ(longLines.open(100, "127.0.0.3", server->port()), 100) << t.name;
        const std::string chunk(65536, 'x');
        std::vector<size_t> sent(longLines.fds.size(), 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(30));
        for (bool busy = true; busy && std::chrono::steady_clock::now() < end;) {
            busy = false;
            for (size_t i = 0; i < longLines.fds.size(); ++i) {
                if (sent[i] >= (1u << 20)) continue;
                ssize_t n = ::send(longLines.fds[i], chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) sent[i] += (size_t)n;
                if (n < 0 && errno != EAGAIN) sent[i] = 1u << 20;  // closed by the server
                busy = busy || sent[i] < (1u << 20);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(longLines.closedBy(ntest::ceilingMs(5)), 100) << t.name;
        EXPECT_LT(ntest::rssKiB(server->getPid()) - before, kGrowthKiB) << t.name;
        EXPECT_TRUE(t.login(server->port(), "127.0.0.3", 2)) << t.name << ": " << server->log();
    }
}

}  // namespace
