// Sessions that make the simulation server (its own process) hold what
// they send or what it answers: many at once must stay within the server's
// one memory budget for all connections, and an honest user must still be
// served.

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "hostilepeers.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

using Fields = std::vector<std::string>;

const int kSessions = 40;
// The server's budget for all connections (its default), and what the
// rest of it may grow by meanwhile.
const long kBudgetKiB = 64 * 1024;
const long kSlackKiB = 32 * 1024;

std::string host(int i) { return "127.0.1." + std::to_string(1 + i); }

// 40 sessions each send a line of 6 MiB, the most a line may hold, and
// never end it: the server closes those that hold the most once all
// together pass the budget, so at most the budget's worth stay, and its
// memory grows by no more than that.
TEST(HostileMemory, LinesThatNeverEndStayWithinTheBudget) {
    SimServerProcess server;
    ASSERT_TRUE(server.start()) << server.log();
    std::vector<std::unique_ptr<SimTestClient>> holders;
    for (int i = 0; i < kSessions; ++i) {
        holders.push_back(std::make_unique<SimTestClient>());
        ASSERT_TRUE(holders.back()->connect(server.port(), 0, host(i)));
        ASSERT_GT(holders.back()->login("holder" + std::to_string(i), "pw-holder"), 0);
    }
    const long before = ntest::rssKiB(server.getPid());
    long peak = before;
    const std::string line((6u << 20) - 1024, 'x');
    for (auto& h : holders) {
        h->sendRaw(line);  // returns once the kernel has it, or the server closed it
        peak = std::max(peak, ntest::rssKiB(server.getPid()));
    }
    // An honest user is served once they are read.
    SimTestClient anna;
    ASSERT_TRUE(anna.connect(server.port()));
    ASSERT_GT(anna.login("anna", "pw-anna"), 0);
    ASSERT_EQ(anna.request({"USERS"}, ntest::ceilingMs(20))[1], "0");
    peak = std::max(peak, ntest::rssKiB(server.getPid()));
    int closed = 0;
    for (auto& h : holders) closed += hostile::closedWithin(h->tcp, 0) ? 1 : 0;
    const int fit = (int)(kBudgetKiB / (6 * 1024));
    EXPECT_GE(closed, kSessions - fit) << server.log();
    // Freed memory stays in the sanitizers' quarantine.
    if (!ntest::kSanitized) {
        EXPECT_LT(peak - before, kBudgetKiB + kSlackKiB);
    }
}

// 40 members each pipeline 2,000 USERS (each answered with a line for
// every user) and read nothing: each is answered only while little waits
// for it, the server's memory stays level, and another member's chat line
// reaches each of them before most of their requests are answered.
TEST(HostileMemory, RequestsOfSessionsThatDoNotReadWaitUnanswered) {
    const int kFlood = 2000;
    SimServerProcess server;
    ASSERT_TRUE(server.start()) << server.log();
    std::vector<std::unique_ptr<SimTestClient>> members;
    for (int i = 0; i < kSessions; ++i) {
        members.push_back(std::make_unique<SimTestClient>());
        ASSERT_TRUE(members.back()->enterYard(server.port(), "member" + std::to_string(i), host(i)));
    }
    SimTestClient anna;
    ASSERT_TRUE(anna.enterYard(server.port(), "anna", "127.0.0.1"));
    const long before = ntest::rssKiB(server.getPid());
    std::string flood;
    for (int i = 0; i < kFlood; ++i) flood += simControl::encode({"USERS"});
    for (auto& m : members) m->sendRaw(flood);
    ASSERT_EQ(anna.request({"CHAT", "marker"}, ntest::ceilingMs(20)), (Fields{"CHAT", "0"}));
    // Those waiting for their answers hold what they were given, no more.
    ASSERT_EQ(anna.request({"USERS"}, ntest::ceilingMs(20))[1], "0");
    const long after = ntest::rssKiB(server.getPid());
    if (!ntest::kSanitized) {
        EXPECT_LT(after - before, kSlackKiB);
    }
    for (int i = 0; i < kSessions; ++i) {
        int answered = 0;
        for (;;) {
            Fields f = members[i]->readLine(ntest::ceilingMs(20));
            ASSERT_FALSE(f.empty()) << "member " << i << ": no chat line after " << answered << " answers";
            if (f[0] == "TEXTCHAT") break;
            if (f[0] == "USERS") ++answered;
        }
        EXPECT_LT(answered, kFlood / 2) << "member " << i;
    }
}

}  // namespace
