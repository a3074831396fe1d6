#include "simserver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "hxnsimpacket.h"
#include "serversockets.h"
#include "simcontrol.h"

namespace fs = std::filesystem;

struct simServer::Conn {
    int fd = -1;
    std::string host;
    in_addr peer{};
    std::string in;
    std::string out;
    int session = 0;
    bool closing = false;
    // Reading past a SENDFILE line too long to keep (see readConnection).
    bool droppingFile = false;
};

struct simServer::Session {
    int id = 0;
    int conn = -1;
    std::string name;
    std::string host;
    in_addr peer{};
    sockaddr_in udp{};
    bool haveUdp = false;
    std::string world, avatar, colour, gender, center = "-0.75";
    bool member = false;
    bool awaitingHello = true;
    std::string lastPose;
    double poseRelayedAt = 0.0;
    std::set<int> known;
    hxnBundleWriter out;
    explicit Session(int maxBundle) : out(maxBundle) {}
};

namespace {

const size_t kMaxBacklog = 16u << 20;
const int kMaxDatagramsPerStep = 512;
const size_t kMaxChatLength = 1000;

bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A world, avatar or file name: one path component.
bool isOneName(const std::string& n, size_t max) {
    return !n.empty() && n.size() <= max && n[0] != '.' && n.find('/') == std::string::npos &&
           n.find('\\') == std::string::npos && !hasControl(n);
}

bool isShortText(const std::string& s, size_t max) { return s.size() <= max && !hasControl(s); }

bool parseCenter(const std::string& s, std::string& out) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(s.c_str(), &end);
    if (s.empty() || !end || *end || errno || !std::isfinite(v) || v < -1.0 || v > 1.0) return false;
    char buf[32];
    snprintf(buf, sizeof(buf), "%g", v);
    out = buf;
    return true;
}

}  // namespace

simServer::simServer(const simOptions& o)
    : options(o), failures(o.loginFailures, o.loginWindow), datagram(65536) {}

simServer::~simServer() {
    for (auto& [fd, c] : conns) ::close(fd);
    if (tcp >= 0) ::close(tcp);
    if (udp >= 0) ::close(udp);
    if (wake >= 0) ::close(wake);
}

void simServer::log(const std::string& text) {
    if (!options.quiet) fprintf(stderr, "simserver: %s\n", text.c_str());
}

double simServer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int simServer::getNumSessions() const {
    int n = 0;
    for (const auto& s : sessions) n += s ? 1 : 0;
    return n;
}

bool simServer::open(std::string& why) {
    if (!accounts.load(options.accountsFile, why)) return false;
    if (!serverSockets::openTcpUdp(options.address, options.port, tcp, udp, port, why)) return false;
    int big = 1 << 20;
    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    setsockopt(udp, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    nextResend = now() + options.resendInterval;
    log("listening on " + options.address + ":" + std::to_string(port) + " (TCP and UDP), " +
        std::to_string(accounts.size()) + " accounts");
    return options.portFile.empty() || serverSockets::writePortFile(options.portFile, port, why);
}

void simServer::stop() {
    stopping.store(true);
    serverSockets::wake(wake);
}

void simServer::run() {
    while (!stopping.load()) step(1000);
    // Everyone logged in hears why the connection ends.
    for (auto& s : sessions)
        if (s) send(*s, {"SYSMSG", "The simulation server is shutting down."});
    log("stopped");
}

void simServer::step(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.push_back({tcp, POLLIN, 0});
    fds.push_back({udp, POLLIN, 0});
    fds.push_back({wake, POLLIN, 0});
    for (auto& [fd, c] : conns) fds.push_back({fd, (short)(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    const double untilResend = nextResend - now();
    int wait = timeoutMs;
    if (untilResend * 1000.0 < wait) wait = untilResend <= 0 ? 0 : (int)std::ceil(untilResend * 1000.0);
    int n = poll(fds.data(), fds.size(), wait);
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
        // Closed connections end their sessions.
        std::vector<int> gone;
        for (auto& [fd, c] : conns)
            if (c->closing) gone.push_back(fd);
        for (int fd : gone) closeConnection(fd);
    }
    if (now() >= nextResend) {
        resendPoses();
        nextResend = now() + options.resendInterval;
    }
    flushBundles();
}

// ---------------------------------------------------------------------------
// Control connections

void simServer::acceptConnections() {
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
        conns[fd] = std::move(c);
    }
}

void simServer::readConnection(Conn& c) {
    char buf[65536];
    for (int i = 0; i < 64; ++i) {
        ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
        if (n == 0) {
            c.closing = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.closing = true;
            break;
        }
        const char* data = buf;
        size_t size = (size_t)n;
        if (c.droppingFile) {
            const char* end = static_cast<const char*>(memchr(data, '\n', size));
            if (!end) continue;
            c.droppingFile = false;
            send(c, {"SENDFILE", "1", "file too large"});
            size -= (size_t)(end + 1 - data);
            data = end + 1;
        }
        // Only the new bytes are searched for the end of a line.
        const bool complete = memchr(data, '\n', size) != nullptr;
        c.in.append(data, size);
        if (complete) break;
        if (c.in.size() > simControl::MaxLineLength) {
            // A logged-in user's file too large for one line: the rest of
            // the line is read and dropped and the answer says why.  Any
            // other line this long ends the connection.
            if (c.session && c.in.compare(0, 9, "SENDFILE\t") == 0) {
                log("a file from " + c.host + " is over the line limit, dropped");
                c.in.clear();
                c.droppingFile = true;
                continue;
            }
            send(c, {"ERROR", "line too long"});
            writeConnection(c);
            c.closing = true;
            return;
        }
    }
    size_t start = 0;
    for (;;) {
        size_t nl = c.in.find('\n', start);
        if (nl == std::string::npos) break;
        std::vector<std::string> fields;
        const std::string line = c.in.substr(start, nl - start);
        start = nl + 1;
        if (!simControl::decode(line, fields) || fields.empty() || fields[0].empty()) {
            send(c, {"ERROR", "bad line"});
            continue;
        }
        handleLine(c, fields);
        if (c.closing) break;
    }
    c.in.erase(0, start);
}

void simServer::writeConnection(Conn& c) {
    if (!serverSockets::sendQueued(c.fd, c.out)) c.closing = true;
}

void simServer::send(Conn& c, const std::vector<std::string>& fields) {
    if (c.closing) return;
    c.out += simControl::encode(fields);
    if (c.out.size() > kMaxBacklog) {
        // A client that does not read is let go.
        c.closing = true;
        return;
    }
    writeConnection(c);
}

void simServer::send(Session& s, const std::vector<std::string>& fields) {
    auto it = conns.find(s.conn);
    if (it != conns.end()) send(*it->second, fields);
}

void simServer::closeConnection(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    const int id = it->second->session;
    ::close(fd);
    conns.erase(it);
    if (id) endSession(id);
}

void simServer::handleLine(Conn& c, const std::vector<std::string>& f) {
    const std::string& verb = f[0];
    if (verb == "LOGIN") return doLogin(c, f);
    if (verb == "CREATE") return doCreate(c, f);
    Session* s = c.session ? sessions[c.session].get() : nullptr;
    static const std::set<std::string> known = {"LOGOUT", "JOINVARS", "WORLD", "POSITIONS", "JOIN",
                                                "USERS",  "LEAVE",    "CHAT",  "SENDFILE"};
    if (!known.count(verb)) return send(c, {"ERROR", "unknown request " + verb});
    if (!s) return send(c, {verb, "1", "not logged in"});
    if (verb == "LOGOUT") {
        endSession(s->id);
        return send(c, {"LOGOUT", "0"});
    }
    if (verb == "JOINVARS") return doJoinVars(*s, f);
    if (verb == "WORLD") return doWorld(*s, f);
    if (verb == "POSITIONS") return doPositions(*s);
    if (verb == "JOIN") return doJoin(*s);
    if (verb == "USERS") return doUsers(*s);
    if (verb == "LEAVE") return doLeave(*s);
    if (verb == "CHAT") return doChat(*s, f);
    if (verb == "SENDFILE") return doSendFile(*s, f);
}

void simServer::doLogin(Conn& c, const std::vector<std::string>& f) {
    if (f.size() != 3) return send(c, {"LOGIN", "6", "LOGIN takes a name and a password"});
    const std::string& name = f[1];
    if (c.session) return send(c, {"LOGIN", "4", "this connection is logged in"});
    if (failures.blocked(name, c.host, now())) {
        log("login of " + name + " from " + c.host + " refused: too many failed logins");
        return send(c, {"LOGIN", "5", "too many failed logins, try again later"});
    }
    if (!accounts.exists(name)) return send(c, {"LOGIN", "2", "no such user"});
    if (!accounts.check(name, f[2])) {
        failures.noteFailure(name, c.host, now());
        log("failed login of " + name + " from " + c.host);
        return send(c, {"LOGIN", "3", "name in use"});
    }
    for (const auto& s : sessions)
        if (s && s->name == name) return send(c, {"LOGIN", "4", "already logged in"});
    int id = 0;
    for (int i = 1; i <= 255 && !id; ++i)
        if (i != 100 && !sessions[i]) id = i;
    if (!id) return send(c, {"LOGIN", "6", "server full"});
    auto s = std::make_unique<Session>(options.maxBundleBytes);
    s->id = id;
    s->conn = c.fd;
    s->name = name;
    s->host = c.host;
    s->peer = c.peer;
    sessions[id] = std::move(s);
    c.session = id;
    log(name + " logged in from " + c.host + " as " + std::to_string(id));
    send(c, {"LOGIN", "0", std::to_string(id)});
}

void simServer::doCreate(Conn& c, const std::vector<std::string>& f) {
    if (f.size() != 3) return send(c, {"CREATE", "1", "CREATE takes a name and a password"});
    auto& made = creations[c.host];
    const double cutoff = now() - options.createWindow;
    while (!made.empty() && made.front() < cutoff) made.pop_front();
    if ((int)made.size() >= options.createLimit) return send(c, {"CREATE", "1", "too many new accounts, try again later"});
    std::string why;
    if (!accounts.create(f[1], f[2], why)) {
        log("account " + f[1] + " not created: " + why);
        return send(c, {"CREATE", "1", why});
    }
    made.push_back(now());
    log("account " + f[1] + " created from " + c.host);
    send(c, {"CREATE", "0"});
}

void simServer::doJoinVars(Session& s, const std::vector<std::string>& f) {
    std::string center = "-0.75";
    if (f.size() != 5 && f.size() != 6) return send(s, {"JOINVARS", "1", "JOINVARS takes WORLD AVATAR COLOUR GENDER [CENTER]"});
    if (!isOneName(f[1], 119) || !isOneName(f[2], 119) || !isShortText(f[3], 32) || !isShortText(f[4], 16) ||
        (f.size() == 6 && !parseCenter(f[5], center)))
        return send(s, {"JOINVARS", "1", "bad world, avatar, colour, gender or centre"});
    if (s.member) leaveWorld(s);
    s.world = f[1];
    s.avatar = f[2];
    s.colour = f[3];
    s.gender = f[4];
    s.center = center;
    s.awaitingHello = true;
    s.known.clear();
    send(s, {"JOINVARS", "0"});
}

void simServer::doWorld(Session& s, const std::vector<std::string>& f) {
    if (f.size() != 2 || !isOneName(f[1], 119)) return send(s, {"WORLD", "1", "WORLD takes a world name"});
    if (s.member) leaveWorld(s);
    s.world = f[1];
    s.awaitingHello = true;
    s.known.clear();
    send(s, {"WORLD", "0"});
}

std::vector<std::string> simServer::memberLine(const char* verb, const Session& m) {
    return {verb, std::to_string(m.id), m.name, m.avatar, m.colour, m.gender, m.center};
}

void simServer::doPositions(Session& s) {
    int n = 0;
    auto it = worlds.find(s.world);
    if (it != worlds.end()) {
        for (int id : it->second) {
            if (id == s.id || s.known.count(id)) continue;
            send(s, memberLine("MEMBER", *sessions[id]));
            s.known.insert(id);
            ++n;
        }
    }
    send(s, {"POSITIONS", "0", std::to_string(n)});
}

void simServer::doJoin(Session& s) {
    if (s.world.empty()) return send(s, {"JOIN", "1", "no world chosen"});
    if (s.member) return send(s, {"JOIN", "0"});
    std::set<int>& members = worlds[s.world];
    // Everyone who has chosen the world hears of the new member, members
    // or not yet.
    for (auto& o : sessions) {
        if (!o || o->id == s.id || o->world != s.world || o->known.count(s.id)) continue;
        send(*o, memberLine("USERJOIN", s));
        o->known.insert(s.id);
    }
    for (int id : members) {
        if (s.known.count(id)) continue;
        send(s, memberLine("USERJOIN", *sessions[id]));
        s.known.insert(id);
    }
    members.insert(s.id);
    s.member = true;
    log(s.name + " joined " + s.world);
    send(s, {"JOIN", "0"});
}

void simServer::leaveWorld(Session& s) {
    if (s.member) {
        worlds[s.world].erase(s.id);
        if (worlds[s.world].empty()) worlds.erase(s.world);
        log(s.name + " left " + s.world);
    }
    for (auto& o : sessions) {
        if (!o || o->id == s.id || !o->known.count(s.id)) continue;
        send(*o, {"USERLEAVE", std::to_string(s.id), s.name});
        o->known.erase(s.id);
    }
    s.member = false;
    s.known.clear();
    s.lastPose.clear();
    s.awaitingHello = true;
}

void simServer::doUsers(Session& s) {
    int n = 0;
    for (auto& o : sessions) {
        if (!o) continue;
        send(s, {"USER", o->name, o->member ? o->world : ""});
        ++n;
    }
    send(s, {"USERS", "0", std::to_string(n)});
}

void simServer::doLeave(Session& s) {
    leaveWorld(s);
    // Until it chooses a world again (JOINVARS, WORLD) it hears of nobody
    // joining one: a guest announced to a user between sessions would stay
    // in its session under its id, and show a later user of that id under
    // the old name.
    s.world.clear();
    send(s, {"LEAVE", "0"});
}

void simServer::doChat(Session& s, const std::vector<std::string>& f) {
    if (f.size() != 2 || !isShortText(f[1], kMaxChatLength)) return send(s, {"CHAT", "1", "CHAT takes one line of text"});
    if (!s.member) return send(s, {"CHAT", "1", "not in a world"});
    for (int id : worlds[s.world])
        if (id != s.id) send(*sessions[id], {"TEXTCHAT", std::to_string(s.id), f[1]});
    send(s, {"CHAT", "0"});
}

void simServer::doSendFile(Session& s, const std::vector<std::string>& f) {
    if (f.size() != 3) return send(s, {"SENDFILE", "1", "SENDFILE takes a file name and its bytes"});
    const std::string& name = f[1];
    if (!isOneName(name, 200)) return send(s, {"SENDFILE", "1", "not a file name"});
    std::string bytes;
    if (f[2].size() > (options.maxFileBytes + 2) / 3 * 4 + 4) return send(s, {"SENDFILE", "1", "file too large"});
    if (!simControl::decodeBase64(f[2], bytes)) return send(s, {"SENDFILE", "1", "bad file bytes"});
    if (bytes.size() > options.maxFileBytes) return send(s, {"SENDFILE", "1", "file too large"});
    const fs::path dir = fs::path(options.filesDir) / s.name;
    std::error_code ec;
    fs::create_directories(dir, ec);
    chmod(options.filesDir.c_str(), 0700);
    chmod(dir.c_str(), 0700);
    const std::string target = (dir / name).string();
    const std::string tmp = target + ".part";
    bool ok = false;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        size_t at = 0;
        ok = true;
        while (ok && at < bytes.size()) {
            ssize_t w = write(fd, bytes.data() + at, bytes.size() - at);
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) at += (size_t)w;
        }
        ok = fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        unlink(tmp.c_str());
        log("file " + name + " of " + s.name + " not stored: " + strerror(errno));
        return send(s, {"SENDFILE", "1", "cannot store the file"});
    }
    log("stored " + name + " of " + s.name + " (" + std::to_string(bytes.size()) + " bytes)");
    send(s, {"SENDFILE", "0", std::to_string(bytes.size())});
}

void simServer::endSession(int id) {
    if (id <= 0 || id > 255 || !sessions[id]) return;
    Session& s = *sessions[id];
    leaveWorld(s);
    for (auto& o : sessions)
        if (o) o->known.erase(id);
    auto it = conns.find(s.conn);
    if (it != conns.end()) it->second->session = 0;
    log(s.name + " logged out");
    sessions[id].reset();
}

// ---------------------------------------------------------------------------
// The relay

void simServer::readDatagrams() {
    for (int i = 0; i < kMaxDatagramsPerStep; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        ++stats.datagramsIn;
        handleDatagram(datagram.data(), (int)n, from);
    }
}

void simServer::handleDatagram(const char* data, int length, const sockaddr_in& from) {
    const int size = hxnSimPacket::measure(data, length);
    const int id = length >= 4 ? (uint8_t)data[3] : 0;
    Session* s = size > 0 && id > 0 ? sessions[id].get() : nullptr;
    // Only the session's own host, and once its port is known only that.
    if (!s || from.sin_family != AF_INET || from.sin_addr.s_addr != s->peer.s_addr ||
        (s->haveUdp && from.sin_port != s->udp.sin_port)) {
        ++stats.datagramsDropped;
        return;
    }
    hxnSimPacket p(data, size);
    if (!s->haveUdp) {
        s->udp = from;
        s->haveUdp = true;
    }
    const bool hello =
        p.getType() == PKTTYP_POSITION && p.getHeadingX() == 0.0f && p.getHeadingZ() == 0.0f;
    if (hello || s->awaitingHello) {
        answerHello(*s);
        return;
    }
    if (!s->member || (!p.hasPose() && !p.hasVoice())) {
        ++stats.datagramsDropped;
        return;
    }
    relay(*s, data, size, p);
}

void simServer::answerHello(Session& s) {
    s.awaitingHello = false;
    hxnBundleWriter& out = s.out;
    auto it = worlds.find(s.world);
    if (it != worlds.end()) {
        for (int id : it->second) {
            const Session& m = *sessions[id];
            if (id == s.id || m.lastPose.empty()) continue;
            queue(s, m.lastPose.data(), (int)m.lastPose.size());
        }
    }
    // An empty bundle too: the client places its chair on any answer.
    if (out.empty()) {
        ++stats.datagramsOut;
        sendto(udp, out.data(), (size_t)out.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s.udp),
               sizeof(s.udp));
    }
}

void simServer::relay(Session& s, const char* packet, int size, const hxnSimPacket& p) {
    std::string pose;
    if (p.hasPose()) {
        if (p.getType() == PKTTYP_POSITION) {
            pose.assign(packet, (size_t)size);
        } else {
            hxnSimPacket q(PKTTYP_POSITION);
            q.setId(p.getId());
            q.setPosition(p.getPositionX(), p.getPositionZ());
            q.setHeading(p.getHeadingX(), p.getHeadingZ());
            q.assemble();
            pose.assign(q.getPacket(), (size_t)q.getSize());
        }
        s.lastPose = pose;
        s.poseRelayedAt = now();
    }
    bool hears[256] = {};
    if (p.hasVoice()) {
        int n = 0;
        const uint8_t* ids = p.getVoiceRecipients(n);
        for (int i = 0; i < n; ++i) hears[ids[i]] = true;
    }
    for (int id : worlds[s.world]) {
        Session& m = *sessions[id];
        if (hears[id])
            queue(m, packet, size);
        else if (!pose.empty())
            queue(m, pose.data(), (int)pose.size());
    }
}

void simServer::queue(Session& s, const char* packet, int size) {
    if (!s.haveUdp) return;
    if (s.out.empty()) dirty.push_back(s.id);
    if (s.out.add(packet, size)) return;
    ++stats.datagramsOut;
    sendto(udp, s.out.data(), (size_t)s.out.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s.udp),
           sizeof(s.udp));
    stats.packetsOut += (uint64_t)s.out.count();
    s.out.clear();
    s.out.add(packet, size);
}

void simServer::flushBundles() {
    for (int id : dirty) {
        Session* s = sessions[id].get();
        if (!s || s->out.empty()) continue;
        ++stats.datagramsOut;
        stats.packetsOut += (uint64_t)s->out.count();
        sendto(udp, s->out.data(), (size_t)s->out.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s->udp),
               sizeof(s->udp));
        s->out.clear();
    }
    dirty.clear();
}

void simServer::resendPoses() {
    // Poses relayed within the last interval need no second copy.
    const double due = now() - options.resendInterval * 0.9;
    for (auto& [world, members] : worlds) {
        std::vector<const Session*> quiet;
        for (int id : members) {
            Session& o = *sessions[id];
            if (!o.lastPose.empty() && o.poseRelayedAt <= due) {
                quiet.push_back(&o);
                o.poseRelayedAt = now();
            }
        }
        if (quiet.empty()) continue;
        for (int to : members) {
            Session& m = *sessions[to];
            for (const Session* o : quiet)
                if (o != &m) queue(m, o->lastPose.data(), (int)o->lastPose.size());
        }
    }
}
