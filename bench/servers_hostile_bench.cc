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
//
// BM_PoseEchoDuringUploads: the same user's pose echo while another user
// sends a 4 MiB file again and again (the same name, so always within the
// quota), each answered before the next.  The peer is the same server with
// no uploads (uploads 0).
//
// BM_PoseEchoDuringHelloFlood: the same user's pose echo in a world of 62
// members, each with a pose on record, while one of them sends hellos
// (each answered with the poses of the world) as fast as its socket takes
// them; the echoes lost (none back within 3 s) and the hellos answered.
// The peer is the same world with no flood (flood 0).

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

// An honest user's pose echo: 500 poses 10 ms apart, each timed until its
// echo comes back (lost after 3 s).
struct Echoes {
    std::vector<double> took;
    int lost = 0;
    void report(benchmark::State& state) const {
        state.SetIterationTime(quantile(took, 0.99) / 1000.0);
        state.counters["echo_p50_ms"] = quantile(took, 0.5);
        state.counters["echo_p99_ms"] = quantile(took, 0.99);
        state.counters["echo_max_ms"] = took.empty() ? 0.0 : *std::max_element(took.begin(), took.end());
        state.counters["lost"] = lost;
    }
};

Echoes measureEchoes(SimTestClient& anna) {
    Echoes e;
    anna.udpDrain(50);
    for (int i = 1; i <= 500; ++i) {
        const auto start = Clock::now();
        anna.udpSend(simPose(anna.id, (float)i, 1.0f));
        bool back = false;
        while (!back && Clock::now() - start < std::chrono::seconds(3))
            back = simBundleHoldsPose(anna.udpReceive(100), anna.id, (float)i);
        if (back)
            e.took.push_back(ms(Clock::now() - start));
        else
            ++e.lost;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
    }
    return e;
}

// A member of the world yard: logged in, bound, joined; false when the
// server does not let it in.
bool enterYard(SimTestClient& c, int port, const std::string& name, const std::string& from = "") {
    return c.connect(port, 0, from) && c.login(name, "pw-" + name) > 0 &&
           c.request({"JOINVARS", "yard", "chair", "Red", "female"}, 10000).size() > 1 &&
           !c.announce(5000).empty() && c.request({"JOIN"}, 10000) == std::vector<std::string>{"JOIN", "0"};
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
    SimTestClient anna;
    if (!server.start() || !enterYard(anna, server.port(), "anna")) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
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
        const Echoes e = measureEchoes(anna);
        stop = true;
        loop.join();
        e.report(state);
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

// Args: uploads (0 or 1).
void BM_PoseEchoDuringUploads(benchmark::State& state) {
    const bool uploads = state.range(0) != 0;
    SimServerProcess server;
    SimTestClient anna, bob;
    if (!server.start() || !enterYard(anna, server.port(), "anna")) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
    if (!bob.connect(server.port(), 0, "127.0.0.5") || bob.login("bob", "pw-bob") <= 0) {
        state.SkipWithError("bob cannot log in");
        return;
    }
    const std::string file = simControl::encodeBase64(std::string(4u << 20, 'f'));
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> stored{0};
        std::thread sender([&] {
            while (!stop && uploads) {
                const std::vector<std::string> r = bob.request({"SENDFILE", "big", file}, 30000);
                if (r.size() < 2 || r[1] != "0") return;
                ++stored;
            }
        });
        // The first upload under way.
        while (uploads && stored.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Echoes e = measureEchoes(anna);
        stop = true;
        sender.join();
        e.report(state);
        state.counters["files_stored"] = stored.load();
    }
}
BENCHMARK(BM_PoseEchoDuringUploads)
    ->ArgNames({"uploads"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: flood (0 or 1).
void BM_PoseEchoDuringHelloFlood(benchmark::State& state) {
    const bool flood = state.range(0) != 0;
    const int kMembers = 62;
    // The members stand still and say nothing: none is ended for silence
    // however long the setting up takes.
    SimServerProcess server(
        {"--host-logins", "1000", "--create-limit", "1000", "--total-create-limit", "1000", "--silence", "0"});
    if (!server.start()) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
    // anna measures, mallory floods, the others stand in the world with a
    // pose on record each.
    std::vector<std::unique_ptr<SimTestClient>> members;
    for (int n = 0; n < kMembers; ++n) {
        members.push_back(std::make_unique<SimTestClient>());
        SimTestClient& c = *members.back();
        const std::string name = n == 0 ? "anna" : n == 1 ? "mallory" : "member" + std::to_string(n);
        if (!enterYard(c, server.port(), name, n == 1 ? "127.0.0.6" : "")) {
            state.SkipWithError(("cannot enter " + name).c_str());
            return;
        }
        c.udpSend(simPose(c.id, (float)n, (float)n));
    }
    SimTestClient& anna = *members[0];
    SimTestClient& mallory = *members[1];
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> sent{0};
        std::thread flooder([&] {
            const std::string hello = SimTestClient::helloPacket(mallory.id);
            while (!stop && flood) {
                for (int i = 0; i < 64; ++i) mallory.udpSend(hello);
                sent += 64;
                mallory.udpDrain(0);
            }
        });
        const Echoes e = measureEchoes(anna);
        stop = true;
        flooder.join();
        e.report(state);
        state.counters["hellos_sent"] = (double)sent.load();
    }
}
BENCHMARK(BM_PoseEchoDuringHelloFlood)
    ->ArgNames({"flood"})
    ->Arg(0)
    ->Arg(1)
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
