#include "hubserver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "hxnsimpacket.h"
#include "serversockets.h"

struct hubServer::Conn {
    int fd = -1;
    std::string host;
    in_addr peer{};
    std::string in;
    std::string out;
    bool closing = false;
    double lastHeard = 0.0;
    // The session, once logged in.
    int id = 0;
    std::string name;
    Role role = NoRole;
    bool wantsPair = false;
    uint64_t pairOrder = 0;
    int partner = 0;
    sockaddr_in udp{};
    bool traced = false;
};

namespace {

const size_t kMaxBacklog = 4u << 20;
const int kMaxDatagramsPerStep = 512;
const int kMaxId = 65535;

uint64_t addressKey(const sockaddr_in& a) {
    return ((uint64_t)ntohl(a.sin_addr.s_addr) << 16) | ntohs(a.sin_port);
}

std::vector<std::string> splitWords(const std::string& line, size_t maxWords) {
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() + 1 < maxWords) {
        size_t blank = line.find(' ', at);
        if (blank == std::string::npos) break;
        words.push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    words.push_back(line.substr(at));
    return words;
}

bool parseId(const char* text, int length, int& id) {
    if (length <= 0 || length > 5) return false;
    id = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        id = id * 10 + (text[i] - '0');
    }
    return id >= 1 && id <= kMaxId;
}

}  // namespace

bool hubServer::isLineWord(const std::string& w) {
    if (w.empty() || w.size() > 128) return false;
    for (unsigned char c : w)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

hubServer::hubServer(const hubOptions& o)
    : options(o), failures(o.loginFailures, o.loginWindow), datagram(65536) {}

hubServer::~hubServer() {
    for (auto& [fd, c] : conns) ::close(fd);
    if (tcp >= 0) ::close(tcp);
    if (udp >= 0) ::close(udp);
    if (wake >= 0) ::close(wake);
}

void hubServer::log(const std::string& text) {
    if (!options.quiet) fprintf(stderr, "hubserver: %s\n", text.c_str());
}

double hubServer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + clockOffset;
}

int hubServer::getNumSessions() const { return (int)ids.size(); }

hubServer::Conn* hubServer::session(int id) const {
    auto it = ids.find(id);
    if (it == ids.end()) return nullptr;
    auto c = conns.find(it->second);
    return c == conns.end() ? nullptr : c->second.get();
}

int hubServer::getPartner(int id) const {
    Conn* c = session(id);
    return c ? c->partner : 0;
}

hubServer::Role hubServer::getRole(int id) const {
    Conn* c = session(id);
    return c ? c->role : NoRole;
}

bool hubServer::open(std::string& why) {
    if (!accounts.load(options.accountsFile, why)) return false;
    if (!serverSockets::openTcpUdp(options.address, options.port, tcp, udp, port, why)) return false;
    wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    log("listening on " + options.address + ":" + std::to_string(port) + " (TCP and UDP), " +
        std::to_string(accounts.size()) + " accounts");
    return options.portFile.empty() || serverSockets::writePortFile(options.portFile, port, why);
}

void hubServer::stop() {
    stopping.store(true);
    serverSockets::wake(wake);
}

void hubServer::run() {
    while (!stopping.load()) step(1000);
    log("stopped");
}

void hubServer::step(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.push_back({tcp, POLLIN, 0});
    fds.push_back({udp, POLLIN, 0});
    fds.push_back({wake, POLLIN, 0});
    for (auto& [fd, c] : conns) fds.push_back({fd, (short)(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    int n = poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno != EINTR) return;
    if (n > 0) {
        if (fds[2].revents) {
            uint64_t v;
            ssize_t r = read(wake, &v, sizeof(v));
            (void)r;
        }
        if (fds[1].revents & POLLIN) readDatagrams();
        if (fds[0].revents & POLLIN) acceptConnections();
        for (size_t i = 3; i < fds.size(); ++i) {
            auto it = conns.find(fds[i].fd);
            if (it == conns.end()) continue;
            Conn& c = *it->second;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readConnection(c);
            if (!c.closing && (fds[i].revents & POLLOUT)) writeConnection(c);
        }
    }
    closeSilent();
    std::vector<int> gone;
    for (auto& [fd, c] : conns)
        if (c->closing) gone.push_back(fd);
    for (int fd : gone) closeConnection(fd);
}

// ---------------------------------------------------------------------------
// Connections

void hubServer::acceptConnections() {
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        int fd = accept4(tcp, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if ((int)conns.size() >= options.maxConnections) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->peer = from.sin_addr;
        char text[INET_ADDRSTRLEN];
        c->host = inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) ? text : "?";
        c->lastHeard = now();
        conns[fd] = std::move(c);
    }
}

void hubServer::readConnection(Conn& c) {
    char buf[65536];
    for (int i = 0; i < 16; ++i) {
        ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
        if (n == 0) {
            c.closing = true;
            break;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.closing = true;
            break;
        }
        c.in.append(buf, (size_t)n);
        if ((size_t)n < sizeof(buf)) break;
    }
    size_t start = 0;
    for (;;) {
        size_t nl = c.in.find('\n', start);
        if (nl == std::string::npos) break;
        size_t end = nl;
        if (end > start && c.in[end - 1] == '\r') --end;
        const std::string line = c.in.substr(start, end - start);
        start = nl + 1;
        if (line.size() > MaxLineLength) {
            c.closing = true;
            break;
        }
        c.lastHeard = now();
        handleLine(c, line);
        if (c.closing) break;
    }
    c.in.erase(0, start);
    if (c.in.size() > MaxLineLength) {
        log("a line too long from " + c.host + "; closing");
        c.closing = true;
    }
}

void hubServer::writeConnection(Conn& c) {
    if (!serverSockets::sendQueued(c.fd, c.out)) c.closing = true;
}

// The whole line goes into the queue at once, so a line is never split
// between two writes unless the kernel itself takes only part of it.
void hubServer::send(Conn& c, const std::string& line) {
    if (c.closing) return;
    c.out += line;
    c.out += "\r\n";
    if (c.out.size() > kMaxBacklog) {
        // A client that does not read is let go.
        c.closing = true;
        return;
    }
    writeConnection(c);
}

void hubServer::closeConnection(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    Conn& c = *it->second;
    if (c.id) {
        log("session " + std::to_string(c.id) + " (" + c.name + ") closed");
        unpair(c);
        if (c.traced) udpPeers.erase(addressKey(c.udp));
        ids.erase(c.id);
    }
    ::close(fd);
    conns.erase(it);
}

void hubServer::closeSilent() {
    const double t = now();
    for (auto& [fd, c] : conns) {
        if (!c->closing && t - c->lastHeard > options.silence) {
            log("session " + std::to_string(c->id) + " from " + c->host + " fell silent; closing");
            c->closing = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Lines

void hubServer::handleLine(Conn& c, const std::string& line) {
    if (line.compare(0, 6, "login ") == 0) return doLogin(c, splitWords(line, 4));
    if (!c.id) return;
    if (line == "request id") return send(c, "info id " + std::to_string(c.id));
    if (line == "request teacher") return doRequestTeacher(c);
    if (line == "pair") {
        if (c.role == NoRole) doRequestTeacher(c);
        if (!c.wantsPair) {
            c.wantsPair = true;
            c.pairOrder = ++pairOrder;
        }
        return tryPair(c);
    }
    if (line == "ping") return;
    static const std::string pass = "pass cmd tcl ";
    if (line.compare(0, pass.size(), pass) == 0) {
        Conn* p = session(c.partner);
        if (!p) return;
        send(*p, line.substr(5));
        ++stats.commandsRelayed;
        return;
    }
}

void hubServer::doLogin(Conn& c, const std::vector<std::string>& w) {
    if (c.id) return;  // one login per connection
    if (w.size() != 3 || !isLineWord(w[1]) || !isLineWord(w[2])) return send(c, "nack login BadLine");
    const std::string& name = w[1];
    if (failures.blocked(name, c.host, now())) {
        log("login of " + name + " from " + c.host + " refused: too many failures");
        return send(c, "nack login TooManyFailures");
    }
    if (!accounts.exists(name)) {
        failures.noteFailure(name, c.host, now());
        log("login from " + c.host + ": no such user " + name);
        return send(c, "nack login NoSuchUser");
    }
    if (!accounts.check(name, w[2])) {
        failures.noteFailure(name, c.host, now());
        log("login of " + name + " from " + c.host + ": wrong password");
        return send(c, "nack login InvalidPassword");
    }
    for (const auto& [id, fd] : ids) {
        if (conns.at(fd)->name == name) {
            log("login of " + name + " from " + c.host + ": already logged in");
            return send(c, "nack login UserAlreadyLoggedIn");
        }
    }
    c.id = freeId();
    if (!c.id) return send(c, "nack login Full");
    c.name = name;
    ids[c.id] = c.fd;
    log("login of " + name + " from " + c.host + ": session " + std::to_string(c.id));
    send(c, "ack login");
}

int hubServer::freeId() const {
    for (int id = 1; id <= kMaxId; ++id)
        if (!ids.count(id)) return id;
    return 0;
}

// A new session is the student when more teachers than students are
// waiting for a partner, otherwise the teacher; its role then stays.
void hubServer::doRequestTeacher(Conn& c) {
    if (c.role == NoRole) {
        int teachers = 0, students = 0;
        for (const auto& [id, fd] : ids) {
            const Conn& o = *conns.at(fd);
            if (&o == &c || o.partner || o.closing) continue;
            if (o.role == Teacher) ++teachers;
            if (o.role == Student) ++students;
        }
        c.role = teachers > students ? Student : Teacher;
        log("session " + std::to_string(c.id) + " is a " + (c.role == Teacher ? "teacher" : "student"));
    }
    send(c, std::string("info teacher ") + (c.role == Student ? "1" : "0"));
}

// Pairs c with the session of the other role that has waited longest.
void hubServer::tryPair(Conn& c) {
    if (c.partner || !c.wantsPair || c.closing) return;
    Conn* best = nullptr;
    for (const auto& [id, fd] : ids) {
        Conn& o = *conns.at(fd);
        if (&o == &c || o.partner || !o.wantsPair || o.closing || o.role == c.role || o.role == NoRole) continue;
        if (!best || o.pairOrder < best->pairOrder) best = &o;
    }
    if (!best) return;
    c.partner = best->id;
    best->partner = c.id;
    ++stats.pairings;
    log("paired session " + std::to_string(c.id) + " (" + c.name + ") with " + std::to_string(best->id) + " (" +
        best->name + ")");
    send(*best, "info partner ready");
    send(c, "info partner ready");
}

// c goes: its partner hears of it and waits for the next one.
void hubServer::unpair(Conn& c) {
    Conn* p = session(c.partner);
    c.partner = 0;
    if (!p) return;
    p->partner = 0;
    send(*p, "info partner left");
    p->pairOrder = ++pairOrder;
    tryPair(*p);
}

// ---------------------------------------------------------------------------
// Datagrams

void hubServer::readDatagrams() {
    for (int i = 0; i < kMaxDatagramsPerStep; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        ++stats.datagramsIn;
        handleDatagram(datagram.data(), (int)n, from);
    }
}

void hubServer::handleDatagram(const char* data, int length, const sockaddr_in& from) {
    static const char tracer[] = "tracer ";
    const int tracerLength = (int)sizeof(tracer) - 1;
    if (length > tracerLength && memcmp(data, tracer, (size_t)tracerLength) == 0) {
        int id = 0;
        Conn* c = parseId(data + tracerLength, length - tracerLength, id) ? session(id) : nullptr;
        // Only from the host the session logged in from.
        if (!c || c->closing || c->peer.s_addr != from.sin_addr.s_addr) {
            ++stats.datagramsDropped;
            return;
        }
        const uint64_t key = addressKey(from);
        auto owner = udpPeers.find(key);
        if (owner != udpPeers.end() && owner->second != c->id) {
            // Another session's address: not taken over.
            ++stats.datagramsDropped;
            return;
        }
        if (c->traced && addressKey(c->udp) != key) udpPeers.erase(addressKey(c->udp));
        c->udp = from;
        c->traced = true;
        udpPeers[key] = c->id;
        c->lastHeard = now();
        send(*c, "ack proxy_trace");
        return;
    }
    auto it = udpPeers.find(addressKey(from));
    Conn* c = it == udpPeers.end() ? nullptr : session(it->second);
    Conn* p = c ? session(c->partner) : nullptr;
    if (!c || !p || !p->traced) {
        ++stats.datagramsDropped;
        return;
    }
    c->lastHeard = now();
    hxnSimPacket packet(data, length);
    if (!packet.isValid() || packet.getSize() != length || packet.getType() < PKTTYP_POSITION ||
        packet.getType() > PKTTYP_POSITION_VOICE) {
        ++stats.datagramsDropped;
        return;
    }
    sendto(udp, data, (size_t)length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&p->udp), sizeof(p->udp));
    ++stats.datagramsRelayed;
}
