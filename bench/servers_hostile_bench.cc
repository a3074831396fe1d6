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
//
// BM_PoseEchoBesidePipelining: the same user's pose echo while other
// connections pipeline requests without waiting for the answers (1,000
// lines in one write, then what has come back is read and the next
// thousand go): `flood` 0 none (the peer), 1 four connections from four
// hosts that never log in and send PING, 2 the same with lines the server
// does not know ("X"), 3 a member pipelining USERS beside 40 logged-in
// users.  Goal: p99 under 20 ms and none lost for each.  Also the server's
// share of a core meanwhile, how many answers the flooders got, and how
// long a login from another host takes afterwards.
//
// BM_ServerMemoryUnderHolders: how much the simulation server grows while
// 40 sessions hold what they may: `hold` 0 a line of 6 MiB without its end
// each, 1 USERS pipelined without reading the answers.  The peer is the
// server with 40 sessions that hold nothing (hold -1).
//
// BM_LogDuringRefusalFlood: the bytes the server's log grows by while 20
// connections from one host send requests that are refused, as fast as
// the server takes them, for 5 s: `hub` 0 the simulation server (CREATE
// with a 4,000-byte name), 1 the hub (logins of names it does not know).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostilepeers.h"
#include "hubserverfixture.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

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
    if (!server.start() || !anna.enterYard(server.port(), "anna")) {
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
    if (!server.start() || !anna.enterYard(server.port(), "anna")) {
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
        if (!c.enterYard(server.port(), name, n == 1 ? "127.0.0.6" : "")) {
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

// User and system time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const size_t paren = all.rfind(')');
    if (paren == std::string::npos) return 0.0;
    std::vector<std::string> f;
    size_t at = paren + 2;
    while (at < all.size()) {
        size_t sp = all.find(' ', at);
        if (sp == std::string::npos) sp = all.size();
        f.push_back(all.substr(at, sp - at));
        at = sp + 1;
    }
    if (f.size() < 13) return 0.0;
    return (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / (double)sysconf(_SC_CLK_TCK);
}

// Lines that have come on fd, read without waiting.
int drainLines(int fd) {
    char buf[65536];
    int lines = 0;
    for (ssize_t n; (n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;)
        lines += (int)std::count(buf, buf + n, '\n');
    return lines;
}

// Args: flood (see above).
void BM_PoseEchoBesidePipelining(benchmark::State& state) {
    const int flood = (int)state.range(0);
    SimServerProcess server;
    if (!server.start()) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
    SimTestClient anna;
    if (!anna.enterYard(server.port(), "anna")) {
        state.SkipWithError("anna cannot enter the world");
        return;
    }
    // The flooders' connections, and the 40 users beside a member's flood.
    std::vector<std::unique_ptr<SimTestClient>> users, flooders;
    std::string line;
    if (flood == 1 || flood == 2) {
        line = flood == 1 ? "PING\n" : "X\n";
        for (int i = 0; i < 4; ++i) {
            flooders.push_back(std::make_unique<SimTestClient>());
            flooders.back()->connect(server.port(), 0, "127.0.0." + std::to_string(2 + i));
        }
    } else if (flood == 3) {
        line = "USERS\n";
        for (int i = 0; i < 40; ++i) {
            users.push_back(std::make_unique<SimTestClient>());
            users.back()->connect(server.port(), 0, "127.0.1." + std::to_string(1 + i));
            users.back()->login("user" + std::to_string(i), "pw-user");
        }
        flooders.push_back(std::make_unique<SimTestClient>());
        flooders.back()->connect(server.port(), 0, "127.0.0.9");
        flooders.back()->login("mallory", "pw-mallory");
    }
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand += line;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> answers{0};
        std::vector<std::thread> threads;
        for (auto& f : flooders) {
            threads.emplace_back([&, fd = f->tcp] {
                size_t at = 0;
                while (!stop) {
                    // Sends what the kernel takes of the thousand, reads
                    // what has come, and waits a little for either.
                    ssize_t n = ::send(fd, thousand.data() + at, thousand.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) at = (at + (size_t)n) % thousand.size();
                    if (n < 0 && errno != EAGAIN) return;
                    answers += drainLines(fd);
                    pollfd p = {fd, POLLIN | POLLOUT, 0};
                    poll(&p, 1, 5);
                }
            });
        }
        const double cpuBefore = cpuSeconds(server.getPid());
        const auto began = Clock::now();
        const Echoes echoes = measureEchoes(anna);
        const double cpu = cpuSeconds(server.getPid()) - cpuBefore;
        const double wall = ms(Clock::now() - began) / 1000.0;
        stop = true;
        for (auto& t : threads) t.join();
        // Still answered: a login from another host.
        const auto loginStart = Clock::now();
        SimTestClient late;
        const bool loggedIn = late.connect(server.port(), 0, "127.0.0.20") && late.login("late", "pw-late") > 0;
        echoes.report(state);
        state.counters["server_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["flood_answers"] = (double)answers.load();
        state.counters["login_ms"] = loggedIn ? ms(Clock::now() - loginStart) : -1.0;
    }
}
BENCHMARK(BM_PoseEchoBesidePipelining)
    ->ArgNames({"flood"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: hold (see above; -1 the peer: nothing held).
void BM_ServerMemoryUnderHolders(benchmark::State& state) {
    const int hold = (int)state.range(0);
    SimServerProcess server;
    if (!server.start()) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
    std::vector<std::unique_ptr<SimTestClient>> sessions;
    for (int i = 0; i < 40; ++i) {
        sessions.push_back(std::make_unique<SimTestClient>());
        sessions.back()->connect(server.port(), 0, "127.0.1." + std::to_string(1 + i));
        if (sessions.back()->login("holder" + std::to_string(i), "pw-holder") <= 0) {
            state.SkipWithError("a session cannot log in");
            return;
        }
    }
    for (auto _ : state) {
        const long before = ntest::rssKiB(server.getPid());
        long peak = before;
        int closed = 0;
        if (hold == 0) {
            // 6 MiB less a byte, never ended, from each.
            const std::string chunk(65536, 'x');
            for (auto& s : sessions) {
                size_t sent = 0;
                const auto end = Clock::now() + std::chrono::seconds(20);
                while (sent + chunk.size() < (6u << 20) && Clock::now() < end) {
                    ssize_t n = ::send(s->tcp, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) sent += (size_t)n;
                    if (n < 0 && errno != EAGAIN) break;
                    if (n < 0) {
                        pollfd p = {s->tcp, POLLOUT, 0};
                        poll(&p, 1, 10);
                    }
                }
                peak = std::max(peak, ntest::rssKiB(server.getPid()));
            }
        } else if (hold == 1) {
            // USERS in thousands, never read, for 5 s.
            std::string thousand;
            for (int i = 0; i < 1000; ++i) thousand += "USERS\n";
            const auto end = Clock::now() + std::chrono::seconds(5);
            while (Clock::now() < end) {
                for (auto& s : sessions)
                    ::send(s->tcp, thousand.data(), thousand.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                peak = std::max(peak, ntest::rssKiB(server.getPid()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        for (int i = 0; i < 20; ++i) {
            peak = std::max(peak, ntest::rssKiB(server.getPid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (auto& s : sessions) {
            pollfd p = {s->tcp, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                char c;
                if (recv(s->tcp, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) ++closed;
            }
        }
        state.SetIterationTime(1.0);
        state.counters["rss_before_MiB"] = before / 1024.0;
        state.counters["rss_peak_MiB"] = peak / 1024.0;
        state.counters["growth_MiB"] = (peak - before) / 1024.0;
        state.counters["sessions_closed"] = closed;
    }
}
BENCHMARK(BM_ServerMemoryUnderHolders)
    ->ArgNames({"hold"})
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: hub (see above).
void BM_LogDuringRefusalFlood(benchmark::State& state) {
    const bool hub = state.range(0) == 1;
    std::unique_ptr<ServerProcess> server;
    if (hub)
        server = std::make_unique<HubServerProcess>(std::vector<std::pair<std::string, std::string>>{{"anna", "pw"}});
    else
        server = std::make_unique<SimServerProcess>();
    if (!server->start()) {
        state.SkipWithError("the server does not start (HX_STAGE_BIN?)");
        return;
    }
    std::string line;
    if (hub)
        line = "login nobody" + std::string(100, 'n') + " pw\r\n";
    else
        line = "CREATE\t" + std::string(4000, 'n') + "\tpw\n";
    std::string batch;
    for (int i = 0; i < 16; ++i) batch += line;
    for (auto _ : state) {
        const size_t before = server->log().size();
        hostile::Connections conns;
        conns.open(20, "127.0.0.2", server->port());
        long sent = 0;
        long answered = 0;
        std::vector<size_t> at(conns.fds.size(), 0);
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            for (size_t i = 0; i < conns.fds.size(); ++i) {
                ssize_t n = ::send(conns.fds[i], batch.data() + at[i], batch.size() - at[i], MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at[i] += (size_t)n;
                    if (at[i] == batch.size()) {
                        at[i] = 0;
                        sent += 16;
                    }
                }
                answered += drainLines(conns.fds[i]);
            }
            std::vector<pollfd> p;
            for (int fd : conns.fds) p.push_back({fd, POLLIN | POLLOUT, 0});
            poll(p.data(), p.size(), 5);
        }
        const size_t after = server->log().size();
        state.SetIterationTime(5.0);
        state.counters["lines_sent"] = (double)sent;
        state.counters["answers"] = (double)answered;
        state.counters["log_bytes"] = (double)(after - before);
    }
}
BENCHMARK(BM_LogDuringRefusalFlood)
    ->ArgNames({"hub"})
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
