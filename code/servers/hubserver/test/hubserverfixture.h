#ifndef HUB_SERVERFIXTURE_H
#define HUB_SERVERFIXTURE_H
// For tests that need the Echowalk hub:
//
//   HubServerProcess hub({{"anna", "pw"}, {"bob", "pw"}});  // its accounts
//   ASSERT_TRUE(hub.start());             // its own process, a free port
//   HubTestClient c;                      // a bare client of the protocol
//   ASSERT_TRUE(c.connect(hub.port()));
//   c.join("anna", "pw");                 // login (keeps the token), id, role
//   c.trace();                            // "tracer ID TOKEN", acknowledged
//   c.udpSend(packet);        c.udpReceive();
//
// or, in the test's own process (stepped while clients wait):
//
//   std::unique_ptr<hubServer> server = openHubInProcess(file, {{"anna", "pw"}}, why);
//   HubTestClient c([&] { server->step(2); });      // (hubinprocess.h)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serverprocess.h"
#include "simaccounts.h"

// Writes an accounts file with the given names and passwords.
inline bool writeHubAccounts(const std::string& file, const std::vector<std::pair<std::string, std::string>>& users) {
    simAccounts accounts;
    std::string why;
    if (!accounts.load(file, why)) return false;
    for (const auto& [name, password] : users)
        if (!accounts.exists(name) && !accounts.create(name, password, why)) return false;
    return true;
}

class HubServerProcess : public ServerProcess {
public:
    explicit HubServerProcess(const std::vector<std::pair<std::string, std::string>>& users,
                              std::vector<std::string> extraArgs = {})
        : ServerProcess("hubserver") {
        writeHubAccounts(accountsFile(), users);
        std::vector<std::string> args = {"--accounts", accountsFile()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        setArguments(std::move(args));
    }
    std::string accountsFile() const { return dir() + "/accounts"; }
};

// A bare client of the hub: the TCP line connection and a UDP socket,
// with time limits (the suite's ceilings: what is expected normally
// comes at once).  pump runs while it waits (an in-process hub's step).
class HubTestClient : public ServerTestPeer {
public:
    explicit HubTestClient(std::function<void()> pumpWhileWaiting = nullptr) : pump(std::move(pumpWhileWaiting)) {}

    // From 127.0.0.1, or from the loopback address from (127.x.y.z: the
    // hub sees another host).
    bool connect(int port, const std::string& from = "") { return connectFrom(port, from); }
    // Sends the line with its CR LF.
    void send(const std::string& line) { sendRaw(line + "\r\n"); }
    // The next line without its CR LF; "" when none comes within ms, and
    // "<closed>" when the hub closed the connection.
    std::string readLine(int ms = ntest::ceilingMs(30)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl = in.find("\r\n");
            if (nl != std::string::npos) {
                std::string line = in.substr(0, nl);
                in.erase(0, nl + 2);
                return line;
            }
            if (closed) return "<closed>";
            if (std::chrono::steady_clock::now() >= end) return "";
            if (pump) pump();
            pollfd p = {tcp, POLLIN, 0};
            if (poll(&p, 1, pump ? 0 : 10) != 1) continue;
            char buf[65536];
            ssize_t n = recv(tcp, buf, sizeof(buf), 0);
            if (n <= 0) {
                closed = true;
                continue;
            }
            in.append(buf, (size_t)n);
        }
    }
    // True when the next line is exactly line.
    bool expect(const std::string& line, int ms = ntest::ceilingMs(30)) {
        last = readLine(ms);
        return last == line;
    }
    // True when no line comes within ms.
    bool quiet(int ms = 200) {
        last = readLine(ms);
        return last.empty();
    }
    // Logs in (keeping the session's token) and asks for id and role; the
    // id (0 on failure).
    int join(const std::string& name, const std::string& password) {
        send("login " + name + " " + password);
        if (!loggedIn()) return 0;
        send("request id");
        std::string idLine = readLine();
        if (idLine.compare(0, 8, "info id ") != 0) return 0;
        id = atoi(idLine.c_str() + 8);
        send("request teacher");
        std::string role = readLine();
        student = role == "info teacher 1";
        return id;
    }
    // True when the next line is the login's acknowledgement; its token
    // is kept.
    bool loggedIn(int ms = ntest::ceilingMs(30)) {
        last = readLine(ms);
        if (last != "ack login" && last.compare(0, 10, "ack login ") != 0) return false;
        token = last.size() > 10 ? last.substr(10) : "";
        return true;
    }
    // The trace datagram with this session's proof.
    std::string tracer() const {
        return "tracer " + std::to_string(id) + (token.empty() ? "" : " " + token);
    }
    // Sends the trace datagram; true once the hub acknowledged it.
    bool trace() {
        udpSend(tracer());
        return expect("ack proxy_trace");
    }

    // The next datagram, "" when none comes in ms.
    std::string udpReceive(int ms = ntest::ceilingMs(10)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (pump) pump();
            pollfd p = {udp, POLLIN, 0};
            if (poll(&p, 1, pump ? 0 : 10) == 1) {
                char buf[65536];
                ssize_t n = recv(udp, buf, sizeof(buf), 0);
                return n > 0 ? std::string(buf, (size_t)n) : "";
            }
            if (std::chrono::steady_clock::now() >= end) return "";
        }
    }

    int id = 0;
    std::string token;
    bool student = false;
    std::string last;

private:
    std::function<void()> pump;
    std::string in;
    bool closed = false;
};

#endif
