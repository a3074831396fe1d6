#include "hubserver.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "hxnsimpacket.h"
#include "sessiontoken.h"

struct hubServer::Conn : serverLoop::Conn {
    // The session, once logged in.
    int id = 0;
    std::string name;
    Role role = NoRole;
    bool wantsPair = false;
    uint64_t pairOrder = 0;
    int partner = 0;
    // The proof for the UDP address, and the address it traced.
    std::string token;
    sockaddr_in udp{};
    bool traced = false;
    // What it may still relay to its partner now (see relayAllowed).
    double relayBytes = hubServer::RelayBurstBytes;
    double relayLines = hubServer::RelayBurstLines;
    double relayChecked = 0.0;
};

namespace {

const size_t kMaxBacklog = 4u << 20;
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

}  // namespace

bool hubServer::isLineWord(const std::string& w) {
    if (w.empty() || w.size() > 128) return false;
    for (unsigned char c : w)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

hubServer::hubServer(const hubOptions& o)
    : serverLoop("hubserver", o) {}

hubServer::~hubServer() = default;

int hubServer::getNumSessions() const { return (int)ids.size(); }

hubServer::Conn* hubServer::session(int id) const {
    auto it = ids.find(id);
    if (it == ids.end()) return nullptr;
    return static_cast<Conn*>(connection(it->second));
}

int hubServer::getPartner(int id) const {
    Conn* c = session(id);
    return c ? c->partner : 0;
}

hubServer::Role hubServer::getRole(int id) const {
    Conn* c = session(id);
    return c ? c->role : NoRole;
}

// ---------------------------------------------------------------------------
// Connections

std::unique_ptr<serverLoop::Conn> hubServer::newConnection() { return std::make_unique<Conn>(); }

size_t hubServer::lineLimit() const { return MaxLineLength; }

size_t hubServer::backlogLimit() const { return kMaxBacklog; }

bool hubServer::onLongLine(serverLoop::Conn& c, const std::string&) {
    logRefusal(c.host, "lines too long, closed", "a line too long from " + c.host + "; closing");
    return false;
}

// The whole line goes into the queue at once, so a line is never split
// between two writes unless the kernel itself takes only part of it.
void hubServer::send(Conn& c, const std::string& line) { sendBytes(c, line + "\r\n"); }

void hubServer::onClose(serverLoop::Conn& base) {
    Conn& c = static_cast<Conn&>(base);
    if (c.id) {
        log("session " + std::to_string(c.id) + " (" + c.name + ") closed: " +
            (c.closeReason.empty() ? std::string("the server stopped") : c.closeReason));
        unpair(c);
        if (c.traced) udpPeers.erase(addressKey(c.udp));
        ids.erase(c.id);
    }
}

// ---------------------------------------------------------------------------
// Lines

void hubServer::onLine(serverLoop::Conn& base, const std::string& line) {
    Conn& c = static_cast<Conn&>(base);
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
        const std::string relayed = line.substr(5);
        if (!relayAllowed(c, relayed.size() + 2)) {
            ++stats.relayFloods;
            return closeWith(c, "it relayed commands to its partner faster than " +
                                    std::to_string(RelayBytesPerSecond / 1024) + " KiB or " +
                                    std::to_string((int)RelayLinesPerSecond) + " lines a second");
        }
        send(*p, relayed);
        ++stats.commandsRelayed;
        return;
    }
}

// What costs nothing is checked before the password is (the counts of this
// host's logins, the account, whether it is in use); the hash is checked
// off the loop (serverloop.h), and whether the name came in meanwhile once
// more when it is done.
void hubServer::doLogin(Conn& c, const std::vector<std::string>& w) {
    if (c.id) return;  // one login per connection
    if (w.size() != 3 || !isLineWord(w[1]) || !isLineWord(w[2])) return send(c, "nack login BadLine");
    const std::string name = w[1];
    switch (loginGate(c, name)) {
        case LoginGate::TooManyFailures:
            logRefusal(c.host, "logins refused: too many failures",
                       "login of " + shown(name) + " from " + c.host + " refused: too many failures");
            return send(c, "nack login TooManyFailures");
        case LoginGate::TooManyLogins:
            logRefusal(c.host, "logins refused: too many logins from this host",
                       "login of " + shown(name) + " from " + c.host + " refused: too many logins from this host");
            return send(c, "nack login TooManyLogins");
        case LoginGate::Open:
            break;
    }
    if (!accounts.exists(name)) {
        loginFailed(c, name);
        logRefusal(c.host, "logins of unknown users", "login from " + c.host + ": no such user " + shown(name));
        return send(c, "nack login NoSuchUser");
    }
    if (refusedAsOnline(name, c)) return;
    checkPassword(c, w[2], accounts.hashOf(name), [this, name](serverLoop::Conn& base, bool ok) {
        Conn& c = static_cast<Conn&>(base);
        if (!ok) {
            loginFailed(c, name);
            logRefusal(c.host, "wrong passwords", "login of " + shown(name) + " from " + c.host + ": wrong password");
            return send(c, "nack login InvalidPassword");
        }
        if (refusedAsOnline(name, c)) return;
        std::string token;
        if (!sessionToken::make(token)) {
            log("login of " + name + " from " + c.host + ": no random bytes for a session token");
            return send(c, "nack login Full");
        }
        c.id = freeId();
        if (!c.id) return send(c, "nack login Full");
        c.token = token;
        c.name = name;
        ids[c.id] = c.serial;
        setLoggedIn(c, true);
        loginSucceeded(c);
        log("login of " + name + " from " + c.host + ": session " + std::to_string(c.id));
        send(c, "ack login " + token);
    });
}

// True (and c told so) when name has a session.
bool hubServer::refusedAsOnline(const std::string& name, Conn& c) {
    for (const auto& [id, serial] : ids) {
        if (static_cast<Conn*>(connection(serial))->name == name) {
            logRefusal(c.host, "logins of users already logged in",
                       "login of " + shown(name) + " from " + c.host + ": already logged in");
            send(c, "nack login UserAlreadyLoggedIn");
            return true;
        }
    }
    return false;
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
        for (const auto& [id, serial] : ids) {
            const Conn& o = *session(id);
            if (&o == &c || o.partner || o.closing) continue;
            if (o.role == Teacher) ++teachers;
            if (o.role == Student) ++students;
        }
        c.role = teachers > students ? Student : Teacher;
        log("session " + std::to_string(c.id) + " is a " + (c.role == Teacher ? "teacher" : "student"));
    }
    send(c, std::string("info teacher ") + (c.role == Student ? "1" : "0"));
}

// The relay budget: each session may pass RelayBurstBytes and
// RelayBurstLines to its partner at once, and the budget fills again at
// RelayBytesPerSecond and RelayLinesPerSecond, far beyond what a person at
// either end sends (a footstep, a placed sound, a trial's summary).  What
// floods past it is its own sender's fault: the sender goes, not the
// partner whose queue would fill.
bool hubServer::relayAllowed(Conn& c, size_t bytes) {
    const double t = now();
    if (c.relayChecked > 0.0 && t > c.relayChecked) {
        const double dt = t - c.relayChecked;
        c.relayBytes = std::min<double>(RelayBurstBytes, c.relayBytes + dt * RelayBytesPerSecond);
        c.relayLines = std::min<double>(RelayBurstLines, c.relayLines + dt * RelayLinesPerSecond);
    }
    c.relayChecked = t;
    c.relayBytes -= (double)bytes;
    c.relayLines -= 1.0;
    return c.relayBytes >= 0.0 && c.relayLines >= 0.0;
}

// Pairs c with the session of the other role that has waited longest;
// only sessions whose UDP address is traced are paired (a partner's
// packets must have somewhere to go).
void hubServer::tryPair(Conn& c) {
    if (c.partner || !c.wantsPair || !c.traced || c.closing) return;
    Conn* best = nullptr;
    for (const auto& [id, serial] : ids) {
        Conn& o = *session(id);
        if (&o == &c || o.partner || !o.wantsPair || !o.traced || o.closing || o.role == c.role ||
            o.role == NoRole)
            continue;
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

void hubServer::onDatagram(const char* data, int length, const sockaddr_in& from) {
    ++stats.datagramsIn;
    handleDatagram(data, length, from);
}

void hubServer::handleDatagram(const char* data, int length, const sockaddr_in& from) {
    static const char tracer[] = "tracer ";
    const int tracerLength = (int)sizeof(tracer) - 1;
    if (length > tracerLength && memcmp(data, tracer, (size_t)tracerLength) == 0) {
        int id = 0;
        const char* token = nullptr;
        size_t tokenLength = 0;
        Conn* c = sessionToken::parseProof(data, (size_t)length, "tracer", kMaxId, id, token, tokenLength)
                      ? session(id)
                      : nullptr;
        // Only with the session's proof, from the host it logged in from.
        if (!c || c->closing || c->peer.s_addr != from.sin_addr.s_addr ||
            !sessionToken::equal(c->token, token, tokenLength)) {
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
        heard(*c);
        send(*c, "ack proxy_trace");
        // A session that asked to pair before its trace is paired now.
        tryPair(*c);
        return;
    }
    auto it = udpPeers.find(addressKey(from));
    Conn* c = it == udpPeers.end() ? nullptr : session(it->second);
    // What comes from a traced address is its session's own, partner or
    // not: the session is not silent.
    if (c) heard(*c);
    Conn* p = c ? session(c->partner) : nullptr;
    if (!c || !p || !p->traced) {
        ++stats.datagramsDropped;
        return;
    }
    hxnSimPacket packet(data, length);
    // A pose that is not a place (NaN, infinite) is not passed on.
    if (!packet.isValid() || packet.getSize() != length || packet.getType() < PKTTYP_POSITION ||
        packet.getType() > PKTTYP_POSITION_VOICE || !packet.hasFinitePose()) {
        ++stats.datagramsDropped;
        return;
    }
    sendto(udpSocket(), data, (size_t)length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&p->udp), sizeof(p->udp));
    ++stats.datagramsRelayed;
}
