// Our servers under peers that ask too fast or hold too much, as their own
// processes (HX_STAGE_BIN/simserver and hubserver; point HX_STAGE_BIN at
// another build to measure that one):
//
// BM_PoseEchoBesidePipelining: a user in a world sends a pose every 10 ms
// and times its echo while other connections pipeline requests without
// waiting for the answers (1,000 lines in one write, then what has come
// back is read and the next thousand go): `flood` 0 none (the peer: the
// ratio is p99 flooded / quiet), 1 four connections from four hosts that
// never log in and send PING, 2 the same with lines the server does not
// know ("X"), 3 a member pipelining USERS beside 40 logged-in users.  Goal:
// p99 under 20 ms for each (an echo lost, not back within a second, counts
// as that second).  Also the server's share of a core meanwhile,
// and how many answers the flooders got.
//
// BM_ServerMemoryUnderHolders: how much the simulation server grows while
// 40 sessions hold what they may: `hold` 0 a line of 6 MiB without its end
// each, 1 USERS pipelined without reading the answers.  The peer is the
// server with 40 sessions that hold nothing (the same users logged in).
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

// A user in the world "yard", its UDP address bound.
bool enterYard(SimTestClient& c, int port, const std::string& name, const std::string& from = "") {
    if (!c.connect(port, 0, from) || c.login(name, "pw-" + name) <= 0) return false;
    if (c.request({"JOINVARS", "yard", "chair", "Red", "female"}, 10000).size() < 2) return false;
    if (c.announce(5000).empty()) return false;
    return c.request({"JOIN"}, 10000).size() >= 2;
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
    if (!enterYard(anna, server.port(), "anna")) {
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
        std::vector<double> echo;
        int lost = 0;
        for (int i = 1; i <= 500; ++i) {
            const auto start = Clock::now();
            anna.udpSend(simPose(anna.id, (float)i, 1.0f));
            bool back = false;
            while (!back && Clock::now() - start < std::chrono::seconds(1))
                back = simBundleHoldsPose(anna.udpReceive(100), anna.id, (float)i);
            // A lost echo counts as the second waited for it.
            echo.push_back(back ? ms(Clock::now() - start) : 1000.0);
            lost += back ? 0 : 1;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10));
        }
        const double cpu = cpuSeconds(server.getPid()) - cpuBefore;
        const double wall = ms(Clock::now() - began) / 1000.0;
        stop = true;
        for (auto& t : threads) t.join();
        // Still answered: a login from another host.
        const auto loginStart = Clock::now();
        SimTestClient late;
        const bool loggedIn = late.connect(server.port(), 0, "127.0.0.20") && late.login("late", "pw-late") > 0;
        state.SetIterationTime(quantile(echo, 0.99) / 1000.0);
        state.counters["echo_p50_ms"] = quantile(echo, 0.5);
        state.counters["echo_p99_ms"] = quantile(echo, 0.99);
        state.counters["lost"] = lost;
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
