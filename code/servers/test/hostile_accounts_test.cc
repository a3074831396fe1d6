// Hosts that make accounts through the real simulation server (its own
// process, on its test clock): each host has its limit per hour, and all
// hosts together have a ceiling, which holds when many ask at the same
// time and lifts an hour later.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test/ntestsupport.h"
#include "simserverfixture.h"

namespace {

using Fields = std::vector<std::string>;

TEST(HostileAccounts, AccountsMadePerHourHaveACeilingForAllHosts) {
    // The server's clock moves on by an hour and a second when the test says.
    SimServerProcess server({"--total-create-limit", "3", "--test-clock", "3601"});
    ASSERT_TRUE(server.start()) << server.log();
    const Fields made = {"CREATE", "0"};
    const Fields serverFull = {"CREATE", "1", "too many new accounts on the server, try again later"};
    // Five hosts ask at the same time: three accounts are made.
    std::vector<std::unique_ptr<SimTestClient>> hosts;
    for (int i = 0; i < 5; ++i) {
        hosts.push_back(std::make_unique<SimTestClient>());
        ASSERT_TRUE(hosts.back()->connect(server.port(), 0, "127.0.0." + std::to_string(10 + i)));
        hosts.back()->sendLine({"CREATE", "user" + std::to_string(i), "pw"});
    }
    std::map<Fields, int> answers;
    for (auto& h : hosts) ++answers[h->answer("CREATE", ntest::ceilingMs(20))];
    EXPECT_EQ(answers, (std::map<Fields, int>{{made, 3}, {serverFull, 2}}));
    // Another host later in the hour: refused as well; an hour on, made.
    SimTestClient late;
    ASSERT_TRUE(late.connect(server.port(), 0, "127.0.0.20"));
    EXPECT_EQ(late.request({"CREATE", "late", "pw"}), serverFull);
    ASSERT_TRUE(server.advanceClock());
    SimTestClient next;
    ASSERT_TRUE(next.connect(server.port(), 0, "127.0.0.20"));
    EXPECT_EQ(next.request({"CREATE", "late", "pw"}), made);
}

}  // namespace
