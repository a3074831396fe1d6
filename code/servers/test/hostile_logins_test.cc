// Attackers that log in over and over (each login a password hash of tens
// of milliseconds) through each real server, beside honest users whose
// poses and packets must keep flowing while the server's memory stays
// bounded; logins all at once against the limit per host; limits that
// would turn the login throttle off.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostilepeers.h"
#include "serverprocess.h"
#include "test/ntestsupport.h"
#include "hubserverfixture.h"
#include "simserverfixture.h"

namespace {

// Runs attack on a thread of its own until the object goes.
class Attacker {
public:
    explicit Attacker(std::function<void(const std::atomic<bool>& stop)> attack)
        : thread([this, attack] { attack(stop); }) {}
    ~Attacker() {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// True once count has reached n (the attack is under way).
bool waitFor(const std::atomic<int>& count, int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(30));
    while (count.load() < n && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count.load() >= n;
}

const long kGrowthKiB = 32 * 1024;
const int kPoses = 100;

// Six connections of one host log in and out of one account as fast as
// the simulation server answers; an honest user's every pose comes back.
TEST(HostileLogins, ALoginLoopDoesNotStopTheRelay) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    SimTestClient anna;
    ASSERT_TRUE(anna.connect(server.port()));
    ASSERT_GT(anna.login("anna", "pw-anna"), 0);
    ASSERT_EQ(anna.request({"JOINVARS", "yard", "chair", "Red", "female"})[1], "0");
    ASSERT_FALSE(anna.announce(ntest::ceilingMs(5)).empty());  // the bind and the hello
    ASSERT_EQ(anna.request({"JOIN"})[1], "0");
    {
        SimTestClient setup;
        ASSERT_TRUE(setup.connect(server.port(), 0, "127.0.0.4"));
        ASSERT_EQ(setup.request({"CREATE", "mallory", "pw-mallory"})[1], "0");
    }
    const long before = ntest::rssKiB(server.getPid());
    std::atomic<int> answered{0};
    {
        Attacker loop([&](const std::atomic<bool>& stop) {
            std::vector<std::unique_ptr<SimTestClient>> conns;
            for (int i = 0; i < 6; ++i) {
                conns.push_back(std::make_unique<SimTestClient>());
                if (!conns.back()->connect(server.port(), 0, "127.0.0.4")) return;
            }
            while (!stop) {
                for (auto& c : conns) c->sendLine({"LOGIN", "mallory", "pw-mallory"});
                for (auto& c : conns) {
                    if (c->answer("LOGIN", ntest::ceilingMs(10)).empty()) return;
                    ++answered;
                    c->request({"LOGOUT"}, ntest::ceilingMs(10));
                }
            }
        });
        ASSERT_TRUE(waitFor(answered, 6));
        for (int i = 1; i <= kPoses; ++i) {
            anna.udpSend(simPose(anna.id, (float)i, 1.0f));
            bool back = false;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(10));
            while (!back && std::chrono::steady_clock::now() < end)
                back = simBundleHoldsPose(anna.udpReceive(200), anna.id, (float)i);
            ASSERT_TRUE(back) << "pose " << i;
        }
    }
    EXPECT_LT(ntest::rssKiB(server.getPid()) - before, kGrowthKiB);
    EXPECT_EQ(anna.request({"USERS"})[1], "0") << "anna is still served";
}

// Six connections of one host log in to the hub and go, over and over; a
// paired teacher and student go on relaying packets.
TEST(HostileLogins, ALoginLoopDoesNotStopTheHubsRelay) {
    HubServerProcess hub({{"teacher", "pw-t"}, {"student", "pw-s"}, {"mallory", "pw-m"}});
    ASSERT_TRUE(hub.start());
    HubTestClient teacher, student;
    ASSERT_TRUE(teacher.connect(hub.port()));
    ASSERT_TRUE(student.connect(hub.port()));
    ASSERT_GT(teacher.join("teacher", "pw-t"), 0);
    ASSERT_GT(student.join("student", "pw-s"), 0);
    ASSERT_TRUE(teacher.trace());
    ASSERT_TRUE(student.trace());
    teacher.send("pair");
    student.send("pair");
    ASSERT_TRUE(teacher.expect("info partner ready"));
    ASSERT_TRUE(student.expect("info partner ready"));
    const long before = ntest::rssKiB(hub.getPid());
    std::atomic<int> answered{0};
    {
        Attacker loop([&](const std::atomic<bool>& stop) {
            while (!stop) {
                std::vector<std::unique_ptr<HubTestClient>> conns;
                for (int i = 0; i < 6; ++i) {
                    conns.push_back(std::make_unique<HubTestClient>());
                    if (!conns.back()->connect(hub.port(), "127.0.0.4")) return;
                    conns.back()->send("login mallory pw-m");
                }
                for (auto& c : conns)
                    if (!c->readLine(ntest::ceilingMs(10)).empty()) ++answered;
            }
        });
        ASSERT_TRUE(waitFor(answered, 6));
        for (int i = 1; i <= kPoses; ++i) {
            const std::string p = simPose(0, (float)i, 1.0f);
            teacher.udpSend(p);
            std::string got;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(10));
            while (got != p && std::chrono::steady_clock::now() < end) got = student.udpReceive(200);
            ASSERT_EQ(got, p) << "packet " << i;
        }
    }
    EXPECT_LT(ntest::rssKiB(hub.getPid()) - before, kGrowthKiB);
}

// Ten connections of one host send their logins in the same moment, each
// with its right password: only as many as --host-logins get in, those
// whose passwords are still being checked counted; the rest are told why.
TEST(HostileLogins, LoginsBeingCheckedCountAgainstTheHostsLimit) {
    const int kLimit = 5, kTries = 10;
    std::vector<std::pair<std::string, std::string>> users;
    for (int i = 0; i < kTries; ++i) users.push_back({"user" + std::to_string(i), "pw-user" + std::to_string(i)});
    // The window does not pass meanwhile: the clock moves only when the test says.
    const std::vector<std::string> options = {"--host-logins", std::to_string(kLimit), "--test-clock", "1"};
    {
        SimServerProcess server(options);
        ASSERT_TRUE(server.start()) << server.log();
        {
            SimTestClient maker;
            ASSERT_TRUE(maker.connect(server.port()));
            for (const auto& [name, pw] : users) ASSERT_EQ(maker.request({"CREATE", name, pw}, ntest::ceilingMs(20))[1], "0");
        }
        std::vector<std::unique_ptr<SimTestClient>> tries;
        for (int i = 0; i < kTries; ++i) {
            tries.push_back(std::make_unique<SimTestClient>());
            ASSERT_TRUE(tries.back()->connect(server.port(), 0, "127.0.0.6"));
        }
        for (int i = 0; i < kTries; ++i) tries[i]->sendLine({"LOGIN", users[i].first, users[i].second});
        int in = 0, refused = 0;
        for (auto& t : tries) {
            const std::vector<std::string> a = t->answer("LOGIN", ntest::ceilingMs(30));
            ASSERT_GE(a.size(), 2u);
            in += a[1] == "0";
            refused += a[1] == "5";
        }
        EXPECT_EQ(in, kLimit) << "simserver";
        EXPECT_EQ(refused, kTries - kLimit) << "simserver";
    }
    {
        HubServerProcess hub(users, options);
        ASSERT_TRUE(hub.start()) << hub.log();
        std::vector<std::unique_ptr<HubTestClient>> tries;
        for (int i = 0; i < kTries; ++i) {
            tries.push_back(std::make_unique<HubTestClient>());
            ASSERT_TRUE(tries.back()->connect(hub.port(), "127.0.0.6"));
        }
        for (int i = 0; i < kTries; ++i) tries[i]->send("login " + users[i].first + " " + users[i].second);
        int in = 0, refused = 0;
        for (auto& t : tries) {
            const std::string a = t->readLine(ntest::ceilingMs(30));
            in += a.rfind("ack login ", 0) == 0;
            refused += a == "nack login TooManyLogins";
        }
        EXPECT_EQ(in, kLimit) << "hubserver";
        EXPECT_EQ(refused, kTries - kLimit) << "hubserver";
    }
}

// Values that would turn a limit off, or mean nothing, are refused at the
// start: the server says which and ends with 2 before it listens.
TEST(HostileLogins, LimitsThatWouldTurnTheThrottleOffAreRefused) {
    const std::vector<std::vector<std::string>> bad = {
        {"--login-window", "0"},
        {"--login-window", "-1"},
        {"--line-rate", "0"},
        {"--connection-memory", "0"},
    };
    for (const char* program : {"simserver", "hubserver"}) {
        for (const auto& option : bad) {
            ntest::TempDir dir;
            std::vector<std::string> argv = {ServerProcess::program(program), "--port", "0", "--accounts",
                                             dir.file("accounts")};
            argv.insert(argv.end(), option.begin(), option.end());
            pid_t pid = 0;
            ASSERT_EQ(ntest::runProcess(argv, {}, dir.str(), &pid), 0);
            EXPECT_EQ(ntest::finishProcess(pid, ntest::ceilingMs(10)), 2) << program << " " << option[0] << " "
                                                                           << option[1];
        }
    }
}

}  // namespace
