#ifndef SIM_SERVERFIXTURE_H
#define SIM_SERVERFIXTURE_H
// For tests that need the simulation server:
//
//   SimServerProcess server;              // a fresh folder for its files
//   ASSERT_TRUE(server.start());          // 127.0.0.1, a free port
//   server.address();                     // "127.0.0.1:PORT" for clients
//   SimTestClient c;                      // a bare client of the protocol
//   ASSERT_TRUE(c.connect(server.port()));
//   int id = c.login("anna", "secret");   // makes the account when needed
//   c.request({"JOINVARS", "yard", "chair", "Red", "female"});
//   c.announce();                         // binds its UDP address, as a client does
//   c.udpSend(simPose(id, x, z));  c.udpReceive();   // packets and bundles
//
// The server runs as its own process (HX_STAGE_BIN/simserver) and is
// stopped by its pid; its log is server.log().  Clients in other processes
// (hxsh worlds, the rollway program) reach it at server.address().

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hxnbundle.h"
#include "hxnsimpacket.h"
#include "serverpeers.h"
#include "serverprocess.h"
#include "simcontrol.h"

// Whether a bundle of the server holds a pose of id at x.
inline bool simBundleHoldsPose(const std::string& bundle, int id, float x) {
    for (int i = 0; i < hxnBundle::count(bundle.data(), (int)bundle.size()); ++i) {
        int at, size;
        if (!hxnBundle::locate(bundle.data(), (int)bundle.size(), i, at, size)) break;
        hxnSimPacket p(bundle.data() + at, size);
        if (p.getId() == id && p.hasPose() && p.getPositionX() == x) return true;
    }
    return false;
}

class SimServerProcess : public ServerProcess {
public:
    explicit SimServerProcess(std::vector<std::string> extraArgs = {}) : ServerProcess("simserver") {
        std::vector<std::string> args = {"--accounts", accountsFile(), "--files", filesDir()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        setArguments(std::move(args));
    }

    // The server program: HX_STAGE_BIN/simserver.
    static std::string program() { return ServerProcess::program("simserver"); }

    std::string accountsFile() const { return dir() + "/accounts"; }
    std::string filesDir() const { return dir() + "/files"; }
};

// A bare client of the server's protocol: the control connection and a
// UDP socket, blocking with time limits (tests only): the suite's
// ceilings, since what a test waits for normally comes at once.
class SimTestClient : public ServerTestPeer {
public:
    // From 127.0.0.1, or from the loopback address from (127.x.y.z: the
    // server sees another host).
    bool connect(int port, int udpLocalPort = 0, const std::string& from = "") {
        return connectFrom(port, from, udpLocalPort);
    }
    void sendLine(const std::vector<std::string>& fields) { sendRaw(simControl::encode(fields)); }
    // The next line from the server (decoded), empty when none comes in ms.
    std::vector<std::string> readLine(int ms = ntest::ceilingMs(30)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl = in.find('\n');
            if (nl != std::string::npos) {
                std::vector<std::string> f;
                std::string line = in.substr(0, nl);
                in.erase(0, nl + 1);
                if (!simControl::decode(line, f)) f = {"<undecodable>", line};
                return f;
            }
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return {};
            pollfd p = {tcp, POLLIN, 0};
            if (poll(&p, 1, left) != 1) return {};
            char buf[65536];
            ssize_t n = recv(tcp, buf, sizeof(buf), 0);
            if (n <= 0) return {};
            in.append(buf, (size_t)n);
        }
    }
    // Sends a request and returns its answer; lines of other verbs that
    // come first are kept in pushes.
    std::vector<std::string> request(const std::vector<std::string>& fields, int ms = ntest::ceilingMs(30)) {
        sendLine(fields);
        return answer(fields[0], ms);
    }
    std::vector<std::string> answer(const std::string& verb, int ms = ntest::ceilingMs(30)) {
        for (;;) {
            std::vector<std::string> f = readLine(ms);
            if (f.empty() || f[0] == verb) return f;
            pushes.push_back(f);
        }
    }
    // Logs in, creating the account on "no such user"; the id, or -code.
    int login(const std::string& name, const std::string& password) {
        std::vector<std::string> r = request({"LOGIN", name, password});
        if (r.size() >= 2 && r[1] == "2") {
            request({"CREATE", name, password});
            r = request({"LOGIN", name, password});
        }
        token = r.size() >= 4 ? r[3] : "";
        if (r.size() >= 3 && r[1] == "0") return id = atoi(r[2].c_str());
        return r.size() >= 2 ? -atoi(r[1].c_str()) : -1;
    }
    // The datagram that binds this session's UDP address.
    std::string bindDatagram() const { return "bind " + std::to_string(id) + " " + token; }
    // What Rollway's session sends when it starts (the bind, then a hello:
    // a pose at 0, 0 with heading 0, 0); the first answer, "" when none
    // comes in ms.  Both are answered: the second answer is drained.
    std::string announce(int ms = ntest::ceilingMs(10)) {
        udpSend(bindDatagram());
        udpSend(helloPacket(id));
        std::string first = udpReceive(ms);
        if (!first.empty()) udpReceive(ms);
        return first;
    }
    static std::string helloPacket(int id) { return simPose(id, 0.0f, 0.0f, 0.0f, 0.0f); }
    // A member of the world "yard": connected (from the loopback address
    // from), logged in as name with the password "pw-NAME" (the account
    // made when needed), bound and joined; false when the server does not
    // let it in.
    bool enterYard(int port, const std::string& name, const std::string& from = "") {
        return connect(port, 0, from) && login(name, "pw-" + name) > 0 &&
               request({"JOINVARS", "yard", "chair", "Red", "female"}, ntest::ceilingMs(10)).size() > 1 &&
               !announce().empty() && request({"JOIN"}, ntest::ceilingMs(10)) == std::vector<std::string>{"JOIN", "0"};
    }
    // Collects pushes for ms (or until one of that verb has come).
    std::vector<std::string> waitPush(const std::string& verb, int ms = ntest::ceilingMs(30)) {
        for (auto it = pushes.begin(); it != pushes.end(); ++it) {
            if ((*it)[0] == verb) {
                auto f = *it;
                pushes.erase(it);
                return f;
            }
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return {};
            std::vector<std::string> f = readLine(left);
            if (f.empty()) return {};
            if (f[0] == verb) return f;
            pushes.push_back(f);
        }
    }

    // The next datagram, "" when none comes in ms.
    std::string udpReceive(int ms = ntest::ceilingMs(10)) {
        pollfd p = {udp, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return "";
        char buf[65536];
        ssize_t n = recv(udp, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, (size_t)n) : "";
    }
    // Everything that arrives within the next ms.
    std::vector<std::string> udpDrain(int ms = 100) {
        std::vector<std::string> all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left < 0) left = 0;
            std::string d = udpReceive(left);
            if (d.empty()) return all;
            all.push_back(d);
        }
    }
    int udpLocalPort() const {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    int id = 0;
    std::string token;
    std::string in;
    std::vector<std::vector<std::string>> pushes;
};

#endif
