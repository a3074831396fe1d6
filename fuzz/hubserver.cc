// The Echowalk hub as clients reach it: two TCP connections and their UDP
// sockets on loopback, the hub stepped in this process, as the hub program
// runs it (login, roles, pairing, relayed commands, traced addresses,
// relayed packets, partners leaving).
//
// Input: steps separated by "--8<--" lines.  A step's first byte says who
// sends the rest: bit 0 the client (anna or bob), bit 1 UDP instead of TCP;
// bit 2 closes the client's connection afterwards (it connects again at its
// next TCP step).  Accounts: anna and bob, password "pw".  In a UDP step
// the word TOKEN stands for the token of the client's last login (the
// proof a trace datagram needs), so that traces and relays are reached.
// HXFUZZ_SHOW=1 prints what the hub answers.
// Properties beside "no crash, no leak, no undefined behaviour":
//   - every line the hub sends is one of its answers or a relayed command,
//     with no line feed inside;
//   - once both clients are gone the hub holds no session and no connection.

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "hubserver.h"

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// An accounts file with the cheapest hash the system still checks (the real
// ones cost milliseconds each, which would make the logins the whole run).
std::string accountsFile() {
    struct crypt_data data;
    const char* h = nullptr;
    for (const char* salt : {"hx", "$1$hxfuzzsa$", "$5$rounds=1000$hxfuzzsalt$"}) {
        memset(&data, 0, sizeof(data));
        h = crypt_r("pw", salt, &data);
        if (h && h[0] != '*') break;
    }
    HXFUZZ_CHECK(h && h[0] != '*', "the system cannot make a crypt hash");
    const std::string file = hxfuzz::scratchFile("accounts");
    hxfuzz::writeFile(file, std::string("anna\t") + h + "\nbob\t" + h + "\n");
    chmod(file.c_str(), 0600);
    return file;
}

hubServer& theHub() {
    static hubServer* hub = [] {
        hubOptions o;
        o.port = 0;
        o.accountsFile = accountsFile();
        o.quiet = true;
        auto* h = new hubServer(o);
        std::string why;
        if (!h->open(why)) {
            fprintf(stderr, "hxfuzz: the hub does not open: %s\n", why.c_str());
            abort();
        }
        return h;
    }();
    return *hub;
}

bool isHexToken(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool isHubLine(const std::string& line) {
    if (line.find('\n') != std::string::npos) return false;
    if (line.compare(0, 10, "ack login ") == 0) return isHexToken(line.substr(10));
    static const char* const fixed[] = {"ack proxy_trace",   "info teacher 0",
                                        "info teacher 1",     "info partner ready", "info partner left",
                                        "nack login BadLine", "nack login NoSuchUser", "nack login InvalidPassword",
                                        "nack login UserAlreadyLoggedIn", "nack login TooManyFailures",
                                        "nack login TooManyLogins", "nack login Full"};
    for (const char* f : fixed)
        if (line == f) return true;
    if (line.compare(0, 8, "info id ") == 0) return line.size() > 8 && line.find_first_not_of("0123456789", 8) == std::string::npos;
    return line.compare(0, 8, "cmd tcl ") == 0;
}

// Each input's clients come from loopback addresses of their own
// (127.1.x.y for anna, 127.2.x.y for bob, the next pair at every input):
// every connection that ends leaves its port waiting for a minute, and at
// a few thousand connections a second from one address the ports run out.
struct Client {
    Client(const char* n, uint8_t net) : name(n), net(net) {}
    const char* name;
    uint8_t net;
    uint32_t host = INADDR_LOOPBACK;
    int tcp = -1;
    int udp = -1;
    std::string received;
    std::string token;  // of the last login

    sockaddr_in local() const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(host);
        return a;
    }
    // Called between inputs, with the connection closed: the next input's
    // address (its UDP socket goes with the old one).
    void moveOn(uint32_t n) {
        if (udp >= 0) ::close(udp);
        udp = -1;
        token.clear();
        host = (127u << 24) | ((uint32_t)net << 16) | (n % 65000 + 1);
    }
    void connect(hubServer& hub) {
        if (tcp >= 0) return;
        tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(tcp, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
        sockaddr_in from = local();
        HXFUZZ_CHECK(bind(tcp, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0, "cannot bind TCP");
        sockaddr_in a = loopback(hub.getPort());
        if (::connect(tcp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && !finishConnect()) {
            perror("hxfuzz: connect");
            HXFUZZ_CHECK(false, "cannot connect to the hub");
        }
        received.clear();
    }
    // libFuzzer's timeout alarm can interrupt connect(); the connection
    // then goes on by itself and is waited for here.
    bool finishConnect() {
        if (errno != EINTR) return false;
        pollfd p{tcp, POLLOUT, 0};
        while (poll(&p, 1, 10000) < 0)
            if (errno != EINTR) return false;
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(tcp, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
        errno = err;
        return err == 0;
    }
    void disconnect() {
        if (tcp >= 0) ::close(tcp);
        tcp = -1;
    }
    void openUdp() {
        if (udp >= 0) return;
        udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from = local();
        HXFUZZ_CHECK(bind(udp, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0, "cannot bind UDP");
    }
    // Reads what the hub sent and checks each whole line.
    void drain() {
        char buf[65536];
        if (tcp >= 0) {
            for (;;) {
                ssize_t n = recv(tcp, buf, sizeof(buf), MSG_DONTWAIT);
                if (n <= 0) break;
                received.append(buf, (size_t)n);
            }
            size_t start = 0, end;
            while ((end = received.find("\r\n", start)) != std::string::npos) {
                const std::string line = received.substr(start, end - start);
                if (getenv("HXFUZZ_SHOW")) fprintf(stderr, "hub to %s: %s\n", name, line.c_str());
                if (!isHubLine(line)) {
                    fprintf(stderr, "hxfuzz: the hub sent \"%s\"\n", line.c_str());
                    HXFUZZ_CHECK(false, "a line the hub never sends");
                }
                if (line.compare(0, 10, "ack login ") == 0) token = line.substr(10);
                start = end + 2;
            }
            received.erase(0, start);
        }
        if (udp >= 0)
            while (recv(udp, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
            }
    }
};

// Until the hub has nothing left to do: its password checks (made off its
// loop) answered, and what that brings handled.
void settle(hubServer& hub) {
    for (int i = 0; i < 5000 && hub.pendingPasswordJobs() > 0; ++i) hub.step(1);
    for (int i = 0; i < 4; ++i) hub.step(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hubServer& hub = theHub();
    static Client clients[2] = {Client("anna", 1), Client("bob", 2)};
    static uint32_t inputs = 0;
    ++inputs;
    for (Client& c : clients) c.moveOn(inputs);
    // Failed logins of earlier inputs are forgotten.
    hub.advanceClock(3600.0);

    const std::vector<std::string> steps = hxfuzz::parts(data, size, 64);
    for (const std::string& step : steps) {
        if (step.empty()) continue;
        const unsigned flags = (unsigned char)step[0];
        Client& c = clients[flags & 1];
        std::string bytes = step.substr(1);
        if (flags & 2) {
            for (size_t at = 0; (at = bytes.find("TOKEN", at)) != std::string::npos; at += c.token.size())
                bytes.replace(at, 5, c.token);
            c.openUdp();
            sockaddr_in to = loopback(hub.getPort());
            sendto(c.udp, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        } else {
            c.connect(hub);
            settle(hub);
            if (!bytes.empty()) HXFUZZ_CHECK(send(c.tcp, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0 || errno == EPIPE || errno == ECONNRESET, "cannot send to the hub");
        }
        settle(hub);
        for (Client& each : clients) each.drain();
        if (flags & 4) {
            c.disconnect();
            settle(hub);
        }
    }

    settle(hub);
    for (Client& c : clients) {
        c.drain();
        c.disconnect();
    }
    for (int i = 0; i < 50 && hub.getNumSessions() > 0; ++i) hub.step(1);
    HXFUZZ_CHECK(hub.getNumSessions() == 0, "sessions outlive their connections");
    return 0;
}
