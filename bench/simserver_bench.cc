// The simulation server relaying poses: N users spread over W worlds, each
// sending 10 poses a second, evenly paced, for two seconds; the server
// runs on a thread of its own and its CPU time is measured (percent of one
// core).  Goal: under 10 % of a core at 100 users in 10 worlds.
//
// The peer: a bare relay on the same traffic that forwards every datagram
// at once, one sendto per member of the sender's world, checking nothing
// (no sessions, no sizes, no bundles); the ratio is ours / bare.
//
// Ids are 8 bits: one server holds at most 254 users.  1,000 users in 10
// worlds are therefore carried by five servers of two worlds each (each on
// a thread of its own; the figure is their CPU time added up), beside one
// bare relay for all of them.  The runs at 250 users in 2 and 3 worlds show
// one server at about that density (members per world).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hxnsimpacket.h"
#include "simserver.h"
#include "simserverfixture.h"

namespace {

double threadCpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// A server thread whose CPU time over a phase is measured.
template <class Step>
class Measured {
public:
    explicit Measured(Step s) : step(std::move(s)), thread([this] { loop(); }) {}
    ~Measured() {
        done = true;
        thread.join();
    }
    void begin() {
        mark = 1;
        while (mark != 2) std::this_thread::yield();
    }
    double end() {
        mark = 3;
        while (mark != 4) std::this_thread::yield();
        return cpu;
    }

private:
    void loop() {
        double start = 0.0;
        while (!done) {
            step();
            if (mark == 1) {
                start = threadCpu();
                mark = 2;
            } else if (mark == 3) {
                cpu = threadCpu() - start;
                mark = 4;
            }
        }
    }
    Step step;
    std::atomic<bool> done{false};
    std::atomic<int> mark{0};
    double cpu = 0.0;
    std::thread thread;
};

// The bare relay of the peer.
struct BareRelay {
    int fd = -1;
    int port = 0;
    std::map<int, int> worldOfPort;                 // client port -> world
    std::vector<std::vector<sockaddr_in>> members;  // by world
    BareRelay() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        int big = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    }
    ~BareRelay() { close(fd); }
    void step() {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5) != 1) return;
        char buf[2048];
        for (int i = 0; i < 512; ++i) {
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            ssize_t n = recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) return;
            auto it = worldOfPort.find(ntohs(from.sin_port));
            if (it == worldOfPort.end()) continue;
            for (const sockaddr_in& m : members[(size_t)it->second])
                sendto(fd, buf, (size_t)n, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&m), sizeof(m));
        }
    }
};

// Every user sends 10 poses a second for `seconds` to its port (ports[i]),
// paced in 10 ms slots; the clients' sockets are drained as they go.
// Packets received.
int64_t paceTraffic(std::vector<std::unique_ptr<SimTestClient>>& users, const std::vector<int>& ports,
                    double seconds) {
    const int n = (int)users.size();
    std::vector<sockaddr_in> to((size_t)n);
    for (int i = 0; i < n; ++i) {
        to[(size_t)i].sin_family = AF_INET;
        to[(size_t)i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to[(size_t)i].sin_port = htons((uint16_t)ports[(size_t)i]);
    }
    std::vector<std::string> poses;
    for (const auto& u : users) poses.push_back(simPose(u->id, 0.0f, 1.0f));
    int64_t received = 0;
    char buf[65536];
    const auto start = std::chrono::steady_clock::now();
    const int slots = (int)(seconds * 100);
    for (int slot = 0; slot < slots; ++slot) {
        for (int i = slot % 10; i < n; i += 10) {
            hxnSimPacket::writeF32(&poses[(size_t)i][4], (float)slot * 0.01f);
            sendto(users[(size_t)i]->udp, poses[(size_t)i].data(), poses[(size_t)i].size(), 0,
                   reinterpret_cast<const sockaddr*>(&to[(size_t)i]), sizeof(sockaddr_in));
        }
        for (auto& u : users) {
            for (;;) {
                ssize_t r = recv(u->udp, buf, sizeof(buf), MSG_DONTWAIT);
                if (r <= 0) break;
                received += r >= 4 ? (uint8_t)buf[2] : 0;
            }
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (slot + 1)));
    }
    return received;
}

// Args: users, worlds, servers (the worlds shared out evenly among them,
// world w on server w % servers).
void BM_ServerRelay(benchmark::State& state) {
    const int users = (int)state.range(0), worlds = (int)state.range(1), nServers = (int)state.range(2);
    const double seconds = 2.0;
    namespace fs = std::filesystem;
    const std::string dir = "/tmp/simserver_bench_" + std::to_string(getpid());
    fs::create_directories(dir);
    // Accounts with a cheap hash: a login here costs no noticeable time.
    struct crypt_data cd;
    memset(&cd, 0, sizeof(cd));
    const std::string hash = crypt_r("pw", "$5$rounds=1000$benchsalt$", &cd);
    {
        FILE* f = fopen((dir + "/accounts").c_str(), "w");
        for (int i = 0; i < users; ++i) fprintf(f, "user%d\t%s\n", i, hash.c_str());
        fclose(f);
    }
    std::vector<std::unique_ptr<simServer>> servers;
    for (int k = 0; k < nServers; ++k) {
        simOptions o;
        o.port = 0;
        o.accountsFile = dir + "/accounts";
        o.filesDir = dir + "/files" + std::to_string(k);
        o.quiet = true;
        // Every user comes from 127.0.0.1.
        o.hostConnections = users + 10;
        o.hostLogins = users + 10;
        servers.push_back(std::make_unique<simServer>(o));
        std::string why;
        if (!servers.back()->open(why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    BareRelay bare;
    using Thread = Measured<std::function<void()>>;
    std::vector<std::unique_ptr<Thread>> ours;
    for (auto& server : servers) {
        simServer* sv = server.get();
        ours.push_back(std::make_unique<Thread>([sv] { sv->step(5); }));
    }
    Thread peer([&bare] { bare.step(); });

    std::vector<std::unique_ptr<SimTestClient>> clients;
    std::vector<int> ourPorts, barePorts;
    bare.members.resize((size_t)worlds);
    for (int i = 0; i < users; ++i) {
        const int w = i % worlds;
        simServer& server = *servers[(size_t)(w % nServers)];
        auto c = std::make_unique<SimTestClient>();
        if (!c->connect(server.getPort()) || c->login("user" + std::to_string(i), "pw") <= 0) {
            state.SkipWithError("a user could not log in");
            return;
        }
        int big = 1 << 20;
        setsockopt(c->udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        c->request({"JOINVARS", "world" + std::to_string(w), "chair", "Red", "male"});
        c->announce(1000);  // binds its address
        c->request({"JOIN"});
        bare.worldOfPort[c->udpLocalPort()] = w;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)c->udpLocalPort());
        bare.members[(size_t)w].push_back(a);
        ourPorts.push_back(server.getPort());
        barePorts.push_back(bare.port);
        clients.push_back(std::move(c));
    }
    for (auto _ : state) {
        for (auto& t : ours) t->begin();
        const int64_t gotOurs = paceTraffic(clients, ourPorts, seconds);
        double cpuOurs = 0.0, cpuBusiest = 0.0;
        for (auto& t : ours) {
            const double cpu = t->end();
            cpuOurs += cpu;
            cpuBusiest = std::max(cpuBusiest, cpu);
        }
        peer.begin();
        const int64_t gotBare = paceTraffic(clients, barePorts, seconds);
        const double cpuBare = peer.end();
        state.SetIterationTime(cpuOurs);
        state.counters["cpu_%"] = cpuOurs / seconds * 100.0;
        if (nServers > 1) state.counters["busiest_server_cpu_%"] = cpuBusiest / seconds * 100.0;
        state.counters["bare_cpu_%"] = cpuBare / seconds * 100.0;
        state.counters["ours/bare"] = cpuOurs / cpuBare;
        state.counters["poses_in/s"] = users * 10.0;
        state.counters["packets_out/s"] = (double)gotOurs / seconds;
        state.counters["bare_packets_out/s"] = (double)gotBare / seconds;
    }
    clients.clear();
    ours.clear();
    servers.clear();
    fs::remove_all(dir);
}
BENCHMARK(BM_ServerRelay)
    ->ArgNames({"users", "worlds", "servers"})
    ->Args({100, 10, 1})
    ->Args({100, 1, 1})
    ->Args({250, 10, 1})
    ->Args({250, 3, 1})
    ->Args({250, 2, 1})
    ->Args({1000, 10, 5})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
