// The simulation server relaying poses: N users spread over W worlds, each
// sending 10 poses a second, evenly paced, for two seconds; the server
// runs on a thread of its own and its CPU time is measured (percent of one
// core).  Goal: under 10 % of a core at 100 users in 10 worlds.
//
// The peer: a bare relay on the same traffic that forwards every datagram
// at once, one sendto per member of the sender's world, checking nothing
// (no sessions, no sizes, no bundles); the ratio is ours / bare.
//
// Ids are 8 bits: one server holds at most 254 users.  The runs at 250
// users in 2 and 3 worlds have about the density (members per world) of
// 1,000 users in 10 worlds, which four servers would carry.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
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

std::string pose(int id, float x) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.setId((uint8_t)id);
    p.setPosition(x, 1.0f);
    p.setHeading(0.0f, -1.0f);
    p.assemble();
    return std::string(p.getPacket(), (size_t)p.getSize());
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

// Every user sends 10 poses a second for `seconds` to port, paced in 10 ms
// slots; the clients' sockets are drained as they go.  Packets received.
int64_t paceTraffic(std::vector<std::unique_ptr<SimTestClient>>& users, int port, double seconds) {
    const int n = (int)users.size();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)port);
    std::vector<std::string> poses;
    for (const auto& u : users) poses.push_back(pose(u->id, 0.0f));
    int64_t received = 0;
    char buf[65536];
    const auto start = std::chrono::steady_clock::now();
    const int slots = (int)(seconds * 100);
    for (int slot = 0; slot < slots; ++slot) {
        for (int i = slot % 10; i < n; i += 10) {
            hxnSimPacket::writeF32(&poses[(size_t)i][4], (float)slot * 0.01f);
            sendto(users[(size_t)i]->udp, poses[(size_t)i].data(), poses[(size_t)i].size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof(to));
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

void BM_ServerRelay(benchmark::State& state) {
    const int users = (int)state.range(0), worlds = (int)state.range(1);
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
    simOptions o;
    o.port = 0;
    o.accountsFile = dir + "/accounts";
    o.filesDir = dir + "/files";
    o.quiet = true;
    simServer server(o);
    std::string why;
    if (!server.open(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    BareRelay bare;
    auto serverStep = [&] { server.step(5); };
    auto bareStep = [&] { bare.step(); };
    Measured<decltype(serverStep)> ours(serverStep);
    Measured<decltype(bareStep)> peer(bareStep);

    std::vector<std::unique_ptr<SimTestClient>> clients;
    bare.members.resize((size_t)worlds);
    for (int i = 0; i < users; ++i) {
        auto c = std::make_unique<SimTestClient>();
        if (!c->connect(server.getPort()) || c->login("user" + std::to_string(i), "pw") <= 0) {
            state.SkipWithError("a user could not log in");
            return;
        }
        int big = 1 << 20;
        setsockopt(c->udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        const std::string world = "world" + std::to_string(i % worlds);
        c->request({"JOINVARS", world, "chair", "Red", "male"});
        c->udpSend(pose(c->id, 0.0f).substr(0, 4) + std::string(16, '\0'));  // hello
        c->udpReceive(1000);
        c->request({"JOIN"});
        bare.worldOfPort[c->udpLocalPort()] = i % worlds;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)c->udpLocalPort());
        bare.members[(size_t)(i % worlds)].push_back(a);
        clients.push_back(std::move(c));
    }
    for (auto _ : state) {
        ours.begin();
        const int64_t gotOurs = paceTraffic(clients, server.getPort(), seconds);
        const double cpuOurs = ours.end();
        peer.begin();
        const int64_t gotBare = paceTraffic(clients, bare.port, seconds);
        const double cpuBare = peer.end();
        state.SetIterationTime(cpuOurs);
        state.counters["cpu_%"] = cpuOurs / seconds * 100.0;
        state.counters["bare_cpu_%"] = cpuBare / seconds * 100.0;
        state.counters["ours/bare"] = cpuOurs / cpuBare;
        state.counters["poses_in/s"] = users * 10.0;
        state.counters["packets_out/s"] = (double)gotOurs / seconds;
        state.counters["bare_packets_out/s"] = (double)gotBare / seconds;
    }
    clients.clear();
    fs::remove_all(dir);
}
BENCHMARK(BM_ServerRelay)
    ->Args({100, 10})
    ->Args({100, 1})
    ->Args({250, 10})
    ->Args({250, 3})
    ->Args({250, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
