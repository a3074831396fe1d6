// Our servers under attack, as their own processes (HX_STAGE_BIN/simserver
// and hubserver; point HX_STAGE_BIN at another build to measure that one):
//
// BM_LoginDuringIdleFlood: one host (127.0.0.2) holds `idle` connections
// that never say a word while honest users of another host (127.0.0.1)
// log in one after the other; the time from connecting to the answer of
// the login, and how many logins were refused.  Goal: answered within a
// second with 600 idle connections.  The peer is the same server with no
// flood (idle 0): the ratio is flooded / quiet.
//
// BM_PoseEchoDuringLoginLoop: a user in a world sends a pose every 10 ms
// and times its echo, while `attackers` connections of one host log in and
// out of one account as fast as they are answered (each login a yescrypt
// hash).  Goal: p99 under 20 ms with 6 attackers; the peer is the same
// server with none (the ratio p99 attacked / quiet).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostilepeers.h"
#include "hubserverfixture.h"
#include "simserverfixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(q * (double)v.size()))];
}

const int kHonestLogins = 20;

// Args: server (0 simserver, 1 hubserver), idle connections.
void BM_LoginDuringIdleFlood(benchmark::State& state) {
    const bool hub = state.range(0) == 1;
    const int idle = (int)state.range(1);
    std::vector<std::pair<std::string, std::string>> users;
    for (int n = 0; n < kHonestLogins; ++n) users.push_back({"honest" + std::to_string(n), "pw-honest"});
    std::unique_ptr<ServerProcess> server;
    if (hub)
        server = std::make_unique<HubServerProcess>(users);
    else
        server = std::make_unique<SimServerProcess>();
    if (!server->start()) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
    if (!hub) {
        // The accounts first, so that each timed login is one hash.
        SimTestClient setup;
        setup.connect(server->port());
        for (const auto& [name, pw] : users) setup.request({"CREATE", name, pw}, 10000);
    }
    for (auto _ : state) {
        hostile::Connections flood;
        flood.open(idle, "127.0.0.2", server->port());
        std::vector<double> took;
        int refused = 0;
        for (int n = 0; n < kHonestLogins; ++n) {
            const auto start = Clock::now();
            bool ok = false;
            if (hub) {
                HubTestClient c;
                ok = c.connect(server->port()) && c.join(users[n].first, users[n].second) > 0;
            } else {
                SimTestClient c;
                ok = c.connect(server->port()) &&
                     c.request({"LOGIN", users[n].first, users[n].second}, 10000).size() > 1;
            }
            if (ok)
                took.push_back(ms(Clock::now() - start));
            else
                ++refused;
        }
        state.SetIterationTime(quantile(took, 0.5) / 1000.0);
        state.counters["login_median_ms"] = quantile(took, 0.5);
        state.counters["login_max_ms"] = took.empty() ? 0.0 : *std::max_element(took.begin(), took.end());
        state.counters["refused"] = refused;
    }
}
BENCHMARK(BM_LoginDuringIdleFlood)
    ->ArgNames({"hub", "idle"})
    ->Args({0, 0})
    ->Args({0, 600})
    ->Args({1, 0})
    ->Args({1, 600})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: attackers.
void BM_PoseEchoDuringLoginLoop(benchmark::State& state) {
    const int attackers = (int)state.range(0);
    SimServerProcess server;
    if (!server.start()) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
    SimTestClient anna;
    anna.connect(server.port());
    if (anna.login("anna", "pw-anna") <= 0) {
        state.SkipWithError("anna cannot log in");
        return;
    }
    anna.request({"JOINVARS", "yard", "chair", "Red", "female"});
    anna.announce(5000);  // the bind and the hello
    anna.request({"JOIN"});
    {
        SimTestClient setup;
        setup.connect(server.port(), 0, "127.0.0.4");
        setup.request({"CREATE", "mallory", "pw-mallory"}, 10000);
    }
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> logins{0};
        std::thread loop([&] {
            std::vector<std::unique_ptr<SimTestClient>> conns;
            for (int i = 0; i < attackers; ++i) {
                conns.push_back(std::make_unique<SimTestClient>());
                conns.back()->connect(server.port(), 0, "127.0.0.4");
            }
            while (!stop && attackers > 0) {
                for (auto& c : conns) c->sendLine({"LOGIN", "mallory", "pw-mallory"});
                for (auto& c : conns) {
                    if (c->answer("LOGIN", 10000).empty()) return;
                    ++logins;
                    c->request({"LOGOUT"}, 10000);
                }
            }
        });
        std::vector<double> echo;
        int lost = 0;
        for (int i = 1; i <= 500; ++i) {
            const auto start = Clock::now();
            anna.udpSend(simPose(anna.id, (float)i, 1.0f));
            bool back = false;
            while (!back && Clock::now() - start < std::chrono::seconds(3))
                back = simBundleHoldsPose(anna.udpReceive(100), anna.id, (float)i);
            if (back)
                echo.push_back(ms(Clock::now() - start));
            else
                ++lost;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
        }
        stop = true;
        loop.join();
        state.SetIterationTime(quantile(echo, 0.99) / 1000.0);
        state.counters["echo_p50_ms"] = quantile(echo, 0.5);
        state.counters["echo_p99_ms"] = quantile(echo, 0.99);
        state.counters["echo_max_ms"] = echo.empty() ? 0.0 : *std::max_element(echo.begin(), echo.end());
        state.counters["lost"] = lost;
        state.counters["login_answers"] = logins.load();
    }
}
BENCHMARK(BM_PoseEchoDuringLoginLoop)
    ->ArgNames({"attackers"})
    ->Arg(0)
    ->Arg(6)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The staged servers of this build, unless told otherwise.
    setenv("HX_STAGE_BIN", HX_STAGE_BIN_DIR, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
