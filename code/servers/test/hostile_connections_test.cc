// Attackers on the connections of each real server (the simulation server
// and the hub, each its own process), beside an honest user who must keep
// being served while the server's memory stays bounded: connections that
// never say a word, lines that never end, and hosts that open connections
// without pause.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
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
    std::function<std::unique_ptr<ServerProcess>(std::vector<std::string> options)> make;
    // Logs in user n from the loopback address from; true once accepted.
    // Between connecting and logging in it runs meanwhile.
    std::function<bool(int port, const std::string& from, int n, std::function<void()> meanwhile)> login;
};

std::vector<Target> targets() {
    return {
        {"simserver", [](std::vector<std::string> options) { return std::make_unique<SimServerProcess>(options); },
         [](int port, const std::string& from, int n, std::function<void()> meanwhile) {
             SimTestClient c;
             if (!c.connect(port, 0, from)) return false;
             if (meanwhile) meanwhile();
             return c.login("honest" + std::to_string(n), "pw-honest") > 0;
         }},
        {"hubserver",
         [](std::vector<std::string> options) {
             std::vector<std::pair<std::string, std::string>> users;
             for (int n = 0; n < 4; ++n) users.push_back({"honest" + std::to_string(n), "pw-honest"});
             return std::make_unique<HubServerProcess>(users, options);
         },
         [](int port, const std::string& from, int n, std::function<void()> meanwhile) {
             HubTestClient c;
             if (!c.connect(port, from)) return false;
             if (meanwhile) meanwhile();
             return c.join("honest" + std::to_string(n), "pw-honest") > 0;
         }},
    };
}

// The memory a server may grow by under these attacks.  Under the
// sanitizers the shadow of every byte the server touched counts in its
// resident memory too (the hub reading the first 64 KiB of 100 lines that
// never end grew by 33 to 36 MiB under ThreadSanitizer); a server that
// kept what these attackers send would grow by 100 MiB and more.
const long kGrowthKiB = (ntest::kSanitized ? 2 : 1) * 32 * 1024;

// 600 connections from one host that never say a word: an honest user of
// another host, and one of the attacker's own host (a lab behind one
// address), still log in; the server keeps its limit of connections.
TEST(HostileConnections, IdleConnectionsLeaveRoomForHonestLogins) {
    for (const Target& t : targets()) {
        std::unique_ptr<ServerProcess> server = t.make({});
        ASSERT_TRUE(server->start()) << t.name;
        const long before = ntest::rssKiB(server->getPid());
        hostile::Connections idle;
        EXPECT_EQ(idle.open(600, "127.0.0.2", server->port()), 600) << t.name;
        EXPECT_TRUE(t.login(server->port(), "127.0.0.1", 0, nullptr)) << t.name << ": " << server->log();
        EXPECT_TRUE(t.login(server->port(), "127.0.0.2", 1, nullptr)) << t.name << ": " << server->log();
        EXPECT_LT(ntest::rssKiB(server->getPid()) - before, kGrowthKiB) << t.name;
        EXPECT_TRUE(server->waitForLog("that had not logged in, to make room", ntest::ceiling(10))) << t.name;
    }
}

// 100 connections that each send a megabyte with no line end before they
// log in: each is cut off at the short limit, the server's memory stays
// level, and an honest user still logs in.
TEST(HostileConnections, LinesThatNeverEndAreCutShortBeforeLogin) {
    for (const Target& t : targets()) {
        std::unique_ptr<ServerProcess> server = t.make({});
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
        EXPECT_TRUE(t.login(server->port(), "127.0.0.3", 2, nullptr)) << t.name << ": " << server->log();
    }
}

// Five hosts open connections without pause and keep the server at its
// limit of connections; an honest client of a sixth host connects and, only
// once the flood has opened hundreds more, logs in: the room for the new
// ones comes from the hosts that hold the most, never from its one young
// connection.
TEST(HostileConnections, ChurnFromSomeHostsLeavesAnotherHostsConnection) {
    const int kMax = 40;
    const int kAfter = 10 * kMax;
    for (const Target& t : targets()) {
        // No deadline passes meanwhile: the clock moves only when the test says.
        std::unique_ptr<ServerProcess> server =
            t.make({"--max-connections", std::to_string(kMax), "--test-clock", "1"});
        ASSERT_TRUE(server->start()) << t.name;
        std::atomic<int> opened{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> flood;
        for (int h = 0; h < 5; ++h) {
            flood.emplace_back([&, from = "127.0.0." + std::to_string(2 + h)] {
                // Each host keeps its last 50 open (the server has closed
                // most of them by then).
                std::deque<int> mine;
                while (!stop) {
                    const int fd = hostile::connectFrom(from, server->port());
                    if (fd < 0) continue;
                    mine.push_back(fd);
                    ++opened;
                    if (mine.size() > 50) {
                        ::close(mine.front());
                        mine.pop_front();
                    }
                }
                for (int fd : mine) ::close(fd);
            });
        }
        ASSERT_TRUE(ntest::waitUntil([&] { return opened.load() >= 2 * kMax; }, ntest::ceiling(30))) << t.name;
        const bool ok = t.login(server->port(), "127.0.0.1", 0, [&] {
            const int from = opened.load();
            EXPECT_TRUE(ntest::waitUntil([&] { return opened.load() >= from + kAfter; }, ntest::ceiling(60)))
                << t.name;
        });
        stop = true;
        for (auto& f : flood) f.join();
        EXPECT_TRUE(ok) << t.name << ": " << server->log();
    }
}

}  // namespace
