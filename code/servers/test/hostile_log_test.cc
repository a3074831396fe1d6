// Peers that would fill or forge the log of each real server (the
// simulation server and the hub, each its own process): refusals in
// thousands, long names, and names that hold a line end.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hostilepeers.h"
#include "hubserverfixture.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

using Fields = std::vector<std::string>;

// Lines that have come on fd within ms of the last one.
int countLines(int fd, int want, int ms) {
    char buf[65536];
    int lines = 0;
    while (lines < want) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) break;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        lines += (int)std::count(buf, buf + n, '\n');
    }
    return lines;
}

// 20 connections of one host each send 100 requests that are refused and
// logged: a new account with a name of 4,000 bytes, a login of a name the
// hub does not know.  Each is answered, and the log grows by a few lines,
// not by one (or a name's length) for each.
TEST(HostileLog, RefusalsInThousandsLeaveAShortLog) {
    struct Case {
        const char* server;
        std::function<std::unique_ptr<ServerProcess>()> make;
        std::function<std::string(int i)> line;
    };
    // The round ends when the test moves the server's clock.
    const std::vector<std::string> clock = {"--test-clock", "1"};
    const Case cases[] = {
        {"simserver", [&] { return std::make_unique<SimServerProcess>(clock); },
         [](int i) { return simControl::encode({"CREATE", std::string(4000, 'n') + std::to_string(i), "pw"}); }},
        {"hubserver",
         [&] {
             return std::make_unique<HubServerProcess>(std::vector<std::pair<std::string, std::string>>{{"anna", "pw"}},
                                                       clock);
         },
         [](int i) { return "login nobody" + std::string(100, 'n') + std::to_string(i) + " pw\r\n"; }},
    };
    const int kConnections = 20, kEach = 100;
    const size_t kLogBound = 16 * 1024;
    for (const Case& k : cases) {
        std::unique_ptr<ServerProcess> server = k.make();
        ASSERT_TRUE(server->start()) << k.server;
        const size_t before = server->log().size();
        hostile::Connections conns;
        ASSERT_EQ(conns.open(kConnections, "127.0.0.2", server->port()), kConnections) << k.server;
        for (size_t c = 0; c < conns.fds.size(); ++c) {
            std::string all;
            for (int i = 0; i < kEach; ++i) all += k.line((int)c * kEach + i);
            size_t at = 0;
            while (at < all.size()) {
                ssize_t n = ::send(conns.fds[c], all.data() + at, all.size() - at, MSG_NOSIGNAL);
                ASSERT_GT(n, 0) << k.server;
                at += (size_t)n;
            }
        }
        for (int fd : conns.fds) EXPECT_EQ(countLines(fd, kEach, ntest::ceilingMs(20)), kEach) << k.server;
        // What was refused is still said, summed at the end of the round.
        ASSERT_TRUE(server->advanceClock()) << k.server;
        const std::string log = server->log().substr(before);
        EXPECT_NE(log.find("more from 127.0.0.2: "), std::string::npos) << k.server << ": " << log;
        EXPECT_LT(log.size(), kLogBound) << k.server << ": " << log.substr(0, 2000);
    }
}

// A peer of many addresses (one connection from each of 100 hosts): its
// refusals, and the connections given up for its new ones, are named for a
// few hosts and summed for the rest, not logged once for every host.
TEST(HostileLog, PeersOfManyAddressesLeaveAShortLog) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<ServerProcess>(std::vector<std::string>)> make;
        std::vector<std::string> options;
        std::string line;  // sent ten times on each connection, or nothing
        std::string summed;
    };
    const auto sim = [](std::vector<std::string> o) { return std::make_unique<SimServerProcess>(o); };
    const auto hub = [](std::vector<std::string> o) {
        return std::make_unique<HubServerProcess>(std::vector<std::pair<std::string, std::string>>{{"anna", "pw"}}, o);
    };
    const Case cases[] = {
        {"simserver: names refused", sim, {}, simControl::encode({"CREATE", std::string(4000, 'n'), "pw"}),
         "more refusals from other hosts"},
        {"hubserver: logins refused", hub, {}, "login nobody pw\r\n", "more refusals from other hosts"},
        {"simserver: connections given up", sim, {"--max-connections", "20"}, "", "other host(s) that had not logged in"},
        {"hubserver: connections given up", hub, {"--max-connections", "20"}, "", "other host(s) that had not logged in"},
    };
    const int kHosts = 100, kLines = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> options = k.options;
        options.insert(options.end(), {"--test-clock", "1"});
        std::unique_ptr<ServerProcess> server = k.make(options);
        ASSERT_TRUE(server->start());
        const size_t before = server->log().size();
        hostile::Connections conns;
        for (int h = 0; h < kHosts; ++h) conns.open(1, "127.0.1." + std::to_string(h + 1), server->port());
        ASSERT_EQ((int)conns.fds.size(), kHosts);
        if (!k.line.empty()) {
            std::string lines;
            for (int i = 0; i < kLines; ++i) lines += k.line;
            conns.sendEach(lines);
            for (int fd : conns.fds) EXPECT_EQ(countLines(fd, kLines, ntest::ceilingMs(20)), kLines);
        } else {
            // The oldest are given up, one for each new connection past 20.
            for (int i = 0; i < kHosts - 20; ++i)
                EXPECT_TRUE(hostile::closedWithin(conns.fds[i], ntest::ceilingMs(20))) << i;
        }
        ASSERT_TRUE(server->advanceClock());
        const std::string log = server->log().substr(before);
        EXPECT_NE(log.find(k.summed), std::string::npos) << log;
        EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 40) << log;
    }
}

// Names that hold line ends (escaped in the request's line) are logged
// escaped: no line of the log is one the peer wrote.
TEST(HostileLog, ANameCannotForgeALogLine) {
    SimServerProcess server;
    ASSERT_TRUE(server.start()) << server.log();
    SimTestClient mallory;
    ASSERT_TRUE(mallory.connect(server.port(), 0, "127.0.0.2"));
    const std::string forged = "simserver: anna logged in from 10.9.9.9 as 7";
    const char* names[] = {"x\n", "x\r\n", "x\r", "\n"};
    for (const char* n : names) {
        const Fields answer = mallory.request({"CREATE", std::string(n) + forged, "pw"}, ntest::ceilingMs(20));
        ASSERT_GE(answer.size(), 2u) << n;
        EXPECT_EQ(answer[1], "1") << n;
    }
    // A line of its own that follows them: all before it are in the log.
    ASSERT_GT(mallory.login("mallory", "pw-mallory"), 0);
    ASSERT_TRUE(server.waitForLog("mallory logged in", ntest::ceiling(20))) << server.log();
    std::istringstream lines(server.log());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.rfind(forged, 0), 0u) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
}

// Every end of a session of the simulation server is logged with its
// reason, as the hub's are.
TEST(HostileLog, EverySessionsCloseIsLoggedWithItsReason) {
    struct Case {
        const char* what;
        std::function<void(ServerProcess& server, SimTestClient& anna)> end;
        std::string reason;
    };
    const Case cases[] = {
        {"the client hangs up", [](ServerProcess&, SimTestClient& a) { a.close(); },
         "the client closed the connection"},
        {"a line too long",
         [](ServerProcess&, SimTestClient& a) { a.sendRaw("CHAT\t" + std::string(6u << 20, 'x') + "\n"); },
         "a line longer than 6291456 bytes"},
        // 100 s pass on the server's clock, anna says nothing.
        {"silence", [](ServerProcess& s, SimTestClient&) { ASSERT_TRUE(s.advanceClock()); }, "silent for 60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimServerProcess server({"--test-clock", "100"});
        ASSERT_TRUE(server.start()) << server.log();
        SimTestClient anna;
        ASSERT_TRUE(anna.connect(server.port()));
        ASSERT_GT(anna.login("anna", "pw-anna"), 0);
        c.end(server, anna);
        EXPECT_TRUE(server.waitForLog("anna logged out: " + c.reason + "\n", ntest::ceiling(20))) << server.log();
    }
}

}  // namespace
