#include "simserver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "hxnsimpacket.h"
#include "hxntext.h"
#include "sessiontoken.h"
#include "simcontrol.h"

namespace fs = std::filesystem;

struct simServer::Conn : serverLoop::Conn {
    int session = 0;
};

struct simServer::Session {
    int id = 0;
    uint64_t conn = 0;
    std::string name;
    std::string host;
    in_addr peer{};
    // The proof for the UDP address, and the address it bound.
    std::string token;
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
// Stored files are counted in whole blocks of this size.
const uint64_t kQuotaBlock = 4096;

uint64_t blocks(uint64_t bytes) { return (bytes + kQuotaBlock - 1) / kQuotaBlock * kQuotaBlock; }

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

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

// What a packet's blocks take; its size field may claim more (trailing
// bytes), which are never kept or passed on.
int ownSize(const hxnSimPacket& p) {
    int size = hxnSimPacket::HeaderSize + (p.hasPose() ? hxnSimPacket::PoseSize : 0);
    const char* voice = nullptr;
    int frames = 0, bytes = 0, recipients = 0;
    if (p.getVoiceData(voice, frames, bytes)) {
        p.getVoiceRecipients(recipients);
        size += hxnSimPacket::VoiceHeaderSize + recipients + bytes;
    }
    return size;
}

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
    : serverLoop("simserver", o), options(o), creations(o.createWindow) {}

simServer::~simServer() = default;

int simServer::getNumSessions() const {
    int n = 0;
    for (const auto& s : sessions) n += s ? 1 : 0;
    return n;
}

void simServer::onOpen() {
    int big = 1 << 20;
    setsockopt(udpSocket(), SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    setsockopt(udpSocket(), SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    nextResend = now() + options.resendInterval;
}

void simServer::onStopping() {
    // Everyone logged in hears why the connection ends.
    for (auto& s : sessions)
        if (s) send(*s, {"SYSMSG", "The simulation server is shutting down."});
}

double simServer::untilTimer() const { return nextResend - now(); }

void simServer::afterStep() {
    if (now() >= nextResend) {
        resendPoses();
        nextResend = now() + options.resendInterval;
    }
    flushBundles();
}

// ---------------------------------------------------------------------------
// Control connections

std::unique_ptr<serverLoop::Conn> simServer::newConnection() { return std::make_unique<Conn>(); }

size_t simServer::lineLimit() const { return simControl::MaxLineLength; }

size_t simServer::backlogLimit() const { return kMaxBacklog; }

// A logged-in user's file too large for one line is read to its end,
// dropped and answered; any other line this long ends the connection.
bool simServer::onLongLine(serverLoop::Conn& base, const std::string& start) {
    Conn& c = static_cast<Conn&>(base);
    if (c.session && start.compare(0, 9, "SENDFILE\t") == 0) {
        log("a file from " + c.host + " is over the line limit, dropped");
        return true;
    }
    send(c, {"ERROR", "line too long"});
    return false;
}

void simServer::onDroppedLine(serverLoop::Conn& c) {
    send(static_cast<Conn&>(c), {"SENDFILE", "1", "file too large"});
}

void simServer::onLine(serverLoop::Conn& base, const std::string& line) {
    Conn& c = static_cast<Conn&>(base);
    std::vector<std::string> fields;
    if (!simControl::decode(line, fields) || fields.empty() || fields[0].empty()) return send(c, {"ERROR", "bad line"});
    handleLine(c, fields);
}

void simServer::send(Conn& c, const std::vector<std::string>& fields) { sendBytes(c, simControl::encode(fields)); }

void simServer::send(Session& s, const std::vector<std::string>& fields) {
    if (serverLoop::Conn* c = connection(s.conn)) send(static_cast<Conn&>(*c), fields);
}

// A closed connection ends its session.
void simServer::onClose(serverLoop::Conn& c) {
    const int id = static_cast<Conn&>(c).session;
    if (id) endSession(id);
}

void simServer::handleLine(Conn& c, const std::vector<std::string>& f) {
    const std::string& verb = f[0];
    if (verb == "LOGIN") return doLogin(c, f);
    if (verb == "CREATE") return doCreate(c, f);
    Session* s = c.session ? sessions[c.session].get() : nullptr;
    static const std::set<std::string> known = {"LOGOUT", "JOINVARS", "WORLD", "POSITIONS", "JOIN",
                                                "USERS",  "LEAVE",    "CHAT",  "SENDFILE", "PING"};
    if (!known.count(verb)) return send(c, {"ERROR", "unknown request " + verb});
    if (!s) return send(c, {verb, "1", "not logged in"});
    if (verb == "PING") return send(c, {"PING", "0"});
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

// What costs nothing is checked before the password is: the connection,
// the counts of this host's logins, the account, whether it is in use.
// The hash is checked off the loop (serverloop.h), and whether the name
// came in meanwhile once more when it is done.
void simServer::doLogin(Conn& c, const std::vector<std::string>& f) {
    if (f.size() != 3) return send(c, {"LOGIN", "6", "LOGIN takes a name and a password"});
    const std::string name = f[1];
    if (c.session) return send(c, {"LOGIN", "4", "this connection is logged in"});
    switch (loginGate(c, name)) {
        case LoginGate::TooManyFailures:
            log("login of " + name + " from " + c.host + " refused: too many failed logins");
            return send(c, {"LOGIN", "5", "too many failed logins, try again later"});
        case LoginGate::TooManyLogins:
            log("login of " + name + " from " + c.host + " refused: too many logins from this host");
            return send(c, {"LOGIN", "5", "too many logins from this host, try again later"});
        case LoginGate::Open:
            break;
    }
    if (!accounts.exists(name)) return send(c, {"LOGIN", "2", "no such user"});
    if (isOnline(name)) return send(c, {"LOGIN", "4", "already logged in"});
    checkPassword(c, f[2], accounts.hashOf(name), [this, name](serverLoop::Conn& base, bool ok) {
        Conn& c = static_cast<Conn&>(base);
        if (!ok) {
            loginFailed(c, name);
            log("failed login of " + name + " from " + c.host);
            return send(c, {"LOGIN", "3", "name in use"});
        }
        if (isOnline(name)) return send(c, {"LOGIN", "4", "already logged in"});
        startSession(c, name);
    });
}

bool simServer::isOnline(const std::string& name) const {
    for (const auto& s : sessions)
        if (s && s->name == name) return true;
    return false;
}

void simServer::startSession(Conn& c, const std::string& name) {
    int id = 0;
    for (int i = 1; i <= 255 && !id; ++i)
        if (i != 100 && !sessions[i]) id = i;
    if (!id) return send(c, {"LOGIN", "6", "server full"});
    std::string token;
    if (!sessionToken::make(token)) {
        log("no random bytes for a session token: " + std::string(strerror(errno)));
        return send(c, {"LOGIN", "6", "the server cannot make a session now"});
    }
    auto s = std::make_unique<Session>(options.maxBundleBytes);
    s->token = token;
    s->id = id;
    s->conn = c.serial;
    s->name = name;
    s->host = c.host;
    s->peer = c.peer;
    sessions[id] = std::move(s);
    c.session = id;
    setLoggedIn(c, true);
    loginSucceeded(c);
    log(name + " logged in from " + c.host + " as " + std::to_string(id));
    send(c, {"LOGIN", "0", std::to_string(id), token});
}

// The hash is made off the loop; the account is added (and its file
// written) once it is there.
void simServer::doCreate(Conn& c, const std::vector<std::string>& f) {
    if (f.size() != 3) return send(c, {"CREATE", "1", "CREATE takes a name and a password"});
    if (creations.count(c.host, now()) >= options.createLimit)
        return send(c, {"CREATE", "1", "too many new accounts, try again later"});
    const std::string name = f[1];
    std::string why;
    if (!accounts.canCreate(name, f[2], why)) {
        log("account " + name + " not created: " + why);
        return send(c, {"CREATE", "1", why});
    }
    makePasswordHash(c, f[2], [this, name](serverLoop::Conn& base, const std::string& hash) {
        Conn& c = static_cast<Conn&>(base);
        std::string why;
        if (!accounts.add(name, hash, why)) {
            log("account " + name + " not created: " + why);
            return send(c, {"CREATE", "1", why});
        }
        creations.note(c.host, options.createLimit, now());
        log("account " + name + " created from " + c.host);
        send(c, {"CREATE", "0"});
    });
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
    if (f.size() != 2 || hasControl(f[1])) return send(s, {"CHAT", "1", "CHAT takes one line of text"});
    if (!s.member) return send(s, {"CHAT", "1", "not in a world"});
    // What one user says costs the others no more than a line of the length.
    const std::string text = hxnCutText(f[1], hxnMaxChatLength);
    for (int id : worlds[s.world])
        if (id != s.id) send(*sessions[id], {"TEXTCHAT", std::to_string(s.id), text});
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
    const std::string target = (dir / name).string();
    // A file sent again replaces the one stored: only the difference counts.
    uint64_t used = storedBytes(s.name);
    struct stat old;
    const uint64_t replaced = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? blocks((uint64_t)old.st_size) : 0;
    used -= std::min(used, replaced);
    if (used + blocks(bytes.size()) > options.quotaBytes) {
        log("file " + name + " of " + s.name + " refused: quota exceeded");
        return send(s, {"SENDFILE", "1", "quota exceeded"});
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    chmod(options.filesDir.c_str(), 0700);
    chmod(dir.c_str(), 0700);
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
    stored[s.name] = used + blocks(bytes.size());
    log("stored " + name + " of " + s.name + " (" + std::to_string(bytes.size()) + " bytes)");
    send(s, {"SENDFILE", "0", std::to_string(bytes.size())});
}

uint64_t simServer::storedBytes(const std::string& user) {
    auto it = stored.find(user);
    if (it != stored.end()) return it->second;
    // Counted once per run; the server's own stores keep it up to date.
    uint64_t used = 0;
    std::error_code ec;
    for (fs::directory_iterator d(fs::path(options.filesDir) / user, ec), end; !ec && d != end; d.increment(ec)) {
        struct stat st;
        if (lstat(d->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) used += blocks((uint64_t)st.st_size);
    }
    return stored[user] = used;
}

void simServer::endSession(int id) {
    if (id <= 0 || id > 255 || !sessions[id]) return;
    Session& s = *sessions[id];
    leaveWorld(s);
    for (auto& o : sessions)
        if (o) o->known.erase(id);
    if (serverLoop::Conn* c = connection(s.conn)) {
        static_cast<Conn&>(*c).session = 0;
        setLoggedIn(*c, false);
    }
    log(s.name + " logged out");
    sessions[id].reset();
}

// ---------------------------------------------------------------------------
// The relay

void simServer::onDatagram(const char* data, int length, const sockaddr_in& from) {
    ++stats.datagramsIn;
    handleDatagram(data, length, from);
}

void simServer::handleDatagram(const char* data, int length, const sockaddr_in& from) {
    if (length > 5 && memcmp(data, "bind ", 5) == 0) return handleBind(data, length, from);
    const int size = hxnSimPacket::measure(data, length);
    const int id = length >= 4 ? (uint8_t)data[3] : 0;
    Session* s = size > 0 && id > 0 ? sessions[id].get() : nullptr;
    // Only from the address the session's proof bound.
    if (!s || !s->haveUdp || from.sin_family != AF_INET || !sameAddress(from, s->udp)) {
        ++stats.datagramsDropped;
        return;
    }
    hxnSimPacket p(data, size);
    // A sign of life of the session (see the silence in serverloop.h).
    if (serverLoop::Conn* c = connection(s->conn)) heard(*c);
    // A pose that is not a place (NaN, infinite) would stay with the
    // others' guest of this user for good.
    if (p.hasPose() && !p.hasFinitePose()) {
        ++stats.datagramsDropped;
        return;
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
    const int own = ownSize(p);
    if (own == size) return relay(*s, data, size, p);
    std::string trimmed(data, (size_t)own);
    hxnSimPacket::writeI16(&trimmed[0], (int16_t)own);
    relay(*s, trimmed.data(), own, p);
}

// "bind ID TOKEN": the session's proof binds the address it came from.
void simServer::handleBind(const char* data, int length, const sockaddr_in& from) {
    int id = 0;
    const char* token = nullptr;
    size_t tokenLength = 0;
    Session* s = sessionToken::parseProof(data, (size_t)length, "bind", 255, id, token, tokenLength)
                     ? sessions[id].get()
                     : nullptr;
    if (!s || from.sin_family != AF_INET || from.sin_addr.s_addr != s->peer.s_addr ||
        !sessionToken::equal(s->token, token, tokenLength)) {
        ++stats.datagramsDropped;
        return;
    }
    // An address another session has bound stays that session's.
    for (const auto& o : sessions) {
        if (o && o.get() != s && o->haveUdp && sameAddress(o->udp, from)) {
            ++stats.datagramsDropped;
            return;
        }
    }
    if (!s->haveUdp || !sameAddress(s->udp, from)) {
        char text[INET_ADDRSTRLEN];
        const char* host = inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        log(s->name + " (" + std::to_string(s->id) + ") bound its UDP address " + (host ? host : "?") + ":" +
            std::to_string(ntohs(from.sin_port)));
        s->udp = from;
        s->haveUdp = true;
    }
    if (serverLoop::Conn* c = connection(s->conn)) heard(*c);
    // The answer tells the client it is bound.
    answerHello(*s);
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
        sendto(udpSocket(), out.data(), (size_t)out.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s.udp),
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
    sendto(udpSocket(), s.out.data(), (size_t)s.out.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s.udp),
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
        sendto(udpSocket(), s->out.data(), (size_t)s->out.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&s->udp), sizeof(s->udp));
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
