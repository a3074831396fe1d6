// The network session's share of a driving tick: one tick that reads 26
// waiting datagrams (each a bundle of the poses of 25 guests; also of 1 and
// of none, which shows what the datagrams cost apart from their packets)
// and moves and tests 25 guests.  Goal: under 100 us, a small part of the 10 ms tick.
// Beside it, the same 26 datagrams received with bare recvfrom calls (the
// socket work alone) and the ratio.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "hxnbundle.h"
#include "hxnsimpacket.h"
#include "kernel/nkernelserver.h"
#include "rwnetwork.h"
#include "script/ntclserver.h"

namespace {

const int kGuests = 25;
const int kDatagrams = 26;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

// One bundle with a pose of each of the first n guests, near the chair but
// not touching.
std::string posesBundle(int round, int n) {
    hxnBundleWriter w(1 << 14);
    for (int id = 1; id <= n; ++id) {
        hxnSimPacket p(PKTTYP_POSITION);
        p.setId((uint8_t)id);
        p.setPosition(10.0f + (float)id * 4.0f + 0.01f * (float)round, 20.0f + (float)(id % 5));
        p.setHeading(0.0f, -1.0f);
        p.assemble();
        w.add(p.getPacket(), p.getSize());
    }
    return std::string(w.data(), (size_t)w.size());
}

struct Fixture {
    nKernelServer* kernel = nullptr;
    rwNetwork* net = nullptr;
    int server = -1;
    sockaddr_in client{};
    matrix44 body;
    std::vector<std::string> bundles;
    int posesPerBundle = -1;

    Fixture() {
        kernel = new nKernelServer;
        static_cast<nScriptServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"))->SetFailOnError(false);
        server = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        bind(server, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
        int big = 4 << 20;
        setsockopt(server, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
        net = static_cast<rwNetwork*>(kernel->New("rwnetwork", "/sys/network"));
        net->setSimAddress(("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str());
        setsockopt(net->socket.getHandle(), SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        net->setID(100 + 50);
        net->start();
        char buf[256];
        len = sizeof(client);
        recvfrom(server, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&client), &len);
        sendBundle(std::string(4, '\0'));  // the answer that places the chair
        waitReadable();
        body.ident();
        body.m[3][0] = -30.0f;
        body.m[3][2] = 20.0f;
        net->tick(body, -0.75f);
        for (int id = 1; id <= kGuests; ++id) net->addGuest(id, "guest", "chair", "Red", "male", -0.75f);
    }
    void useBundles(int poses) {
        if (poses == posesPerBundle) return;
        posesPerBundle = poses;
        bundles.clear();
        for (int i = 0; i < kDatagrams; ++i) bundles.push_back(posesBundle(i, poses));
    }
    ~Fixture() {
        close(server);
        delete kernel;
    }
    void sendBundle(const std::string& b) {
        sendto(server, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof(client));
    }
    void waitReadable() {
        pollfd p = {net->socket.getHandle(), POLLIN, 0};
        poll(&p, 1, 1000);
    }
    void sendAll() {
        for (const auto& b : bundles) sendBundle(b);
        waitReadable();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Each iteration: the 26 datagrams (of range(0) poses each) sent, one tick
// timed; sent again and read with bare recv calls, timed apart (the peer).
void BM_NetworkTick26Datagrams25Guests(benchmark::State& state) {
    Fixture& f = fixture();
    f.useBundles((int)state.range(0));
    using clock = std::chrono::steady_clock;
    double ours = 0.0, bare = 0.0;
    int64_t n = 0;
    char buf[32768];
    for (auto _ : state) {
        f.sendAll();
        auto t0 = clock::now();
        benchmark::DoNotOptimize(f.net->tick(f.body, -0.75f));
        const double t = std::chrono::duration<double>(clock::now() - t0).count();
        ours += t;
        state.SetIterationTime(t);
        f.sendAll();
        auto t1 = clock::now();
        for (int i = 0; i < kDatagrams; ++i)
            benchmark::DoNotOptimize(recv(f.net->socket.getHandle(), buf, sizeof(buf), MSG_DONTWAIT));
        bare += std::chrono::duration<double>(clock::now() - t1).count();
        ++n;
    }
    state.counters["ours_us"] = ours / (double)n * 1e6;
    state.counters["bare_recv_us"] = bare / (double)n * 1e6;
    state.counters["ours/bare"] = ours / bare;
    state.counters["polls"] = f.net->getPollCount();
    state.counters["guests"] = (double)f.net->getGuestIds().size();
}
BENCHMARK(BM_NetworkTick26Datagrams25Guests)->Arg(25)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A tick with nothing waiting: the guests' smoothing and collision tests.
void BM_NetworkTickIdle25Guests(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.net->tick(f.body, -0.75f));
}
BENCHMARK(BM_NetworkTickIdle25Guests)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
