/*
 * Runs the simulation server's users over two channels: text lines on a control connection log
 * them in, choose and join worlds, chat and bring files, while UDP datagrams carry poses and voice
 * between members of one world. A login fills a slot in sessions, whose index is the user's id on
 * both channels, and gives a token that must bind a UDP address before its datagrams count.
 * Relayed packets gather in a bundle for each receiver and leave at the end of the loop's step.
 * Password hashing and file storing finish later, so their results find the connection again by
 * callback or serial.
 */
#include "simserver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hxnsimpacket.h"
#include "hxntext.h"
#include "sessiontoken.h"
#include "simcontrol.h"

// Connection and session refer to each other by number, not by pointer: session is an index into
// sessions, conn in Session a serial looked up with connection(). Either side can then go first
// without leaving the other a dangling pointer.
struct simServer::Conn : serverLoop::Conn {
    // Zero means not logged in; ids start at 1, so slot 0 of sessions is never filled.
    int session = 0;
    // The file its line brings (its ticket), or why it is refused at the
    // line's end.
    uint64_t file = 0;
    // Kept until the line ends, because the answer may only follow the whole line; endFile sends
    // it and clears it for the next file.
    std::string fileRefused;
};

struct simServer::Session {
    int id = 0;
    uint64_t conn = 0;
    std::string name;
    std::string host;
    in_addr peer{};
    // The proof for the UDP address, and the address it bound.
    std::string token;
    // Holds an address only once haveUdp is set; nothing is sent to or accepted from it before.
    sockaddr_in udp{};
    bool haveUdp = false;
    std::string world, avatar, colour, gender, center = "-0.75";
    // True exactly while the id stands in worlds[world]; doJoin sets both and leaveWorld undoes
    // both, so world must not change while this is set.
    bool member = false;
    // While set, the next datagram that passes the checks is answered as a hello and not relayed,
    // whatever it holds. Choosing or leaving a world sets it again.
    bool awaitingHello = true;
    // A whole position packet, ready to be queued as it is; empty until the user has sent a pose
    // in this world.
    std::string lastPose;
    double poseRelayedAt = 0.0;
    // The ids this client has been told of on the control connection. It keeps a member from being
    // announced twice, and decides who hears of a leaving.
    std::set<int> known;
    // Datagrams it may still send now, as of countedAt; those dropped for
    // its rate since the last log line.
    double allowance = 0.0, countedAt = 0.0;
    int overRate = 0;
    hxnBundleWriter out;
    explicit Session(int maxBundle) : out(maxBundle) {}
};

namespace {

const size_t kMaxBacklog = 16u << 20;

// Both sides are in network byte order, so they compare without conversion.
bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The bytes are read as unsigned: as signed chars, those of UTF-8 text from 0x80 up would be
// negative, fall below 0x20 and be taken for control characters.
bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A world, avatar or file name: one path component.
bool isOneName(const std::string& n, size_t max) {
    // Refusing a leading dot covers "." and ".." as well as the store's own temporary names, which
    // start with one.
    return !n.empty() && n.size() <= max && n[0] != '.' && n.find('/') == std::string::npos &&
           n.find('\\') == std::string::npos && !hasControl(n);
}

bool isShortText(const std::string& s, size_t max) { return s.size() <= max && !hasControl(s); }

// What a packet's blocks take; its size field may claim more (trailing
// bytes), which are never kept or passed on.
int ownSize(const hxnSimPacket& p) {
    // Adds up only the blocks that are there: the header, a pose if any, and for voice its header,
    // one byte for each recipient and the sound bytes.
    int size = hxnSimPacket::HeaderSize + (p.hasPose() ? hxnSimPacket::PoseSize : 0);
    const char* voice = nullptr;
    int frames = 0, bytes = 0, recipients = 0;
    if (p.getVoiceData(voice, frames, bytes)) {
        p.getVoiceRecipients(recipients);
        size += hxnSimPacket::VoiceHeaderSize + recipients + bytes;
    }
    return size;
}

// The number is written out afresh, so other clients get one plain form: "-0.750" becomes "-0.75".
// strtod also takes "inf" and "nan", hence the test for finite; trailing text leaves *end nonzero
// and is refused. On failure out is untouched, so the caller's default stands.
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

// The braces for files fill simFileStore::Limits by position: folder, one file's bytes, one user's
// quota, the total. A reordering of that struct must be followed here.
simServer::simServer(const simOptions& o)
    : serverLoop("simserver", o),
      options(o),
      creations(o.createWindow),
      allCreations(o.createWindow),
      files({o.filesDir, o.maxFileBytes, o.quotaBytes, o.totalQuotaBytes}) {}

simServer::~simServer() = default;

int simServer::getNumSessions() const {
    int n = 0;
    for (const auto& s : sessions) n += s ? 1 : 0;
    return n;
}

void simServer::onOpen() {
    // Asks for 1 MiB each way, so that bursts from many users wait in the kernel while the loop is
    // busy elsewhere.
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

// The resend comes before the flush, so repeated poses share bundles with the packets relayed in
// this step instead of waiting for the next one.
void simServer::afterStep() {
    if (now() >= nextResend) {
        resendPoses();
        nextResend = now() + options.resendInterval;
        for (auto& s : sessions) {
            if (!s || !s->overRate) continue;
            log("dropped " + std::to_string(s->overRate) + " datagram(s) of " + s->name + " (" + std::to_string(s->id) +
                ") over its rate");
            // Starting again at zero gives one log line an interval for a user over its rate, not
            // one for each datagram dropped.
            s->overRate = 0;
        }
    }
    flushBundles();
}

// ---------------------------------------------------------------------------
// Control connections

std::unique_ptr<serverLoop::Conn> simServer::newConnection() { return std::make_unique<Conn>(); }

size_t simServer::lineLimit() const { return simControl::MaxLineLength; }

size_t simServer::backlogLimit() const { return kMaxBacklog; }

// A line this long ends the connection (a file's line is a stream).
bool simServer::onLongLine(serverLoop::Conn& base, const std::string&) {
    send(static_cast<Conn&>(base), {"ERROR", "line too long"});
    return false;
}

void simServer::onLine(serverLoop::Conn& base, const std::string& line) {
    Conn& c = static_cast<Conn&>(base);
    std::vector<std::string> fields;
    if (!simControl::decode(line, fields) || fields.empty() || fields[0].empty()) return send(c, {"ERROR", "bad line"});
    handleLine(c, fields);
}

void simServer::send(Conn& c, const std::vector<std::string>& fields) { sendBytes(c, simControl::encode(fields)); }

void simServer::send(Session& s, const std::vector<std::string>& fields) {
    // The connection may be gone already while its session is being ended; the line is then
    // dropped.
    if (serverLoop::Conn* c = connection(s.conn)) send(static_cast<Conn&>(*c), fields);
}

// A closed connection ends its session, said with why, and drops the
// file it was sending.
void simServer::onClose(serverLoop::Conn& base) {
    // c.file is set only while the file's line is still coming. Once endFile has handed the file
    // over it is 0, so a sender that leaves then does not cancel it: the store finishes it, and
    // onWorkDone logs it without answering.
    Conn& c = static_cast<Conn&>(base);
    if (c.file) {
        files.cancel(c.file);
        fileSenders.erase(c.file);
        c.file = 0;
    }
    if (c.session) endSession(c.session, c.closeReason.empty() ? "the connection was closed" : c.closeReason);
}

// LOGIN and CREATE are served before a session exists. An unknown verb is told so even without a
// login; the known ones then need a session, so the handlers below can take s as given.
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
        // This destroys the session, so s must not be used after it; the answer goes to the
        // connection, which stays open for another login.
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
    if (verb == "SENDFILE") return doSendFile(c, f);
}

// What costs nothing is checked before the password is: the connection,
// the counts of this host's logins, the account, whether it is in use.
// The hash is checked off the loop (serverloop.h), and whether the name
// came in meanwhile once more when it is done.
void simServer::doLogin(Conn& c, const std::vector<std::string>& f) {
    if (f.size() != 3) return send(c, {"LOGIN", "6", "LOGIN takes a name and a password"});
    // A copy, because the callback below runs after this call has returned and f is gone.
    const std::string name = f[1];
    if (c.session) return send(c, {"LOGIN", "4", "this connection is logged in"});
    switch (loginGate(c, name)) {
        case LoginGate::TooManyFailures:
            logRefusal(c.host, "logins refused: too many failed logins",
                       "login of " + shown(name) + " from " + c.host + " refused: too many failed logins");
            return send(c, {"LOGIN", "5", "too many failed logins, try again later"});
        case LoginGate::TooManyLogins:
            logRefusal(c.host, "logins refused: too many logins from this host",
                       "login of " + shown(name) + " from " + c.host + " refused: too many logins from this host");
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
            logRefusal(c.host, "failed logins", "failed login of " + shown(name) + " from " + c.host);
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
    // Takes the lowest free id from 1 to 255, since an id is one byte in a packet; 100 is never
    // given out. With 1 to 99 taken the next is 101, and 254 sessions fill the server.
    int id = 0;
    for (int i = 1; i <= 255 && !id; ++i)
        if (i != 100 && !sessions[i]) id = i;
    if (!id) return send(c, {"LOGIN", "6", "server full"});
    std::string token;
    if (!sessionToken::make(token)) {
        log("no random bytes for a session token: " + std::string(strerror(errno)));
        return send(c, {"LOGIN", "6", "the server cannot make a session now"});
    }
    // Nothing is entered until the id and the token are both there, so the refusals above leave no
    // half-made session behind.
    auto s = std::make_unique<Session>(options.maxBundleBytes);
    s->token = token;
    s->id = id;
    s->conn = c.serial;
    s->name = name;
    s->host = c.host;
    s->peer = c.peer;
    // Begins with a full second's worth, so a new client's first burst is not dropped.
    s->allowance = options.datagramRate;
    s->countedAt = now();
    sessions[id] = std::move(s);
    c.session = id;
    setLoggedIn(c, true);
    loginSucceeded(c);
    log(name + " logged in from " + c.host + " as " + std::to_string(id));
    send(c, {"LOGIN", "0", std::to_string(id), token});
}

// The hash is made off the loop; the account is added (and its file
// written) once it is there.  An account whose hash is being made counts
// at once: the ceilings hold however many come at the same time.
void simServer::doCreate(Conn& c, const std::vector<std::string>& f) {
    // The limits and the name are checked before anything is noted, so a refused request does not
    // count towards the ceilings. One that is noted stays counted even if adding the account fails
    // later.
    if (f.size() != 3) return send(c, {"CREATE", "1", "CREATE takes a name and a password"});
    if (creations.count(c.host, now()) >= options.createLimit)
        return send(c, {"CREATE", "1", "too many new accounts, try again later"});
    if (allCreations.count("", now()) >= options.totalCreateLimit) {
        logRefusal(c.host, "accounts not created: too many new accounts on the server",
                   "account of " + c.host + " not created: too many new accounts on the server");
        return send(c, {"CREATE", "1", "too many new accounts on the server, try again later"});
    }
    const std::string name = f[1];
    std::string why;
    if (!accounts.canCreate(name, f[2], why)) {
        logRefusal(c.host, "accounts not created: " + why, "account " + shown(name) + " not created: " + why);
        return send(c, {"CREATE", "1", why});
    }
    creations.note(c.host, options.createLimit, now());
    allCreations.note("", options.totalCreateLimit, now());
    makePasswordHash(c, f[2], [this, name](serverLoop::Conn& base, const std::string& hash) {
        Conn& c = static_cast<Conn&>(base);
        std::string why;
        // The earlier canCreate does not settle it: other requests were served while the hash was
        // made, so add has the last word and gives its own reason.
        if (!accounts.add(name, hash, why)) {
            logRefusal(c.host, "accounts not created: " + why, "account " + shown(name) + " not created: " + why);
            return send(c, {"CREATE", "1", why});
        }
        log("account " + name + " created from " + c.host);
        send(c, {"CREATE", "0"});
    });
}

void simServer::doJoinVars(Session& s, const std::vector<std::string>& f) {
    std::string center = "-0.75";
    if (f.size() != 5 && f.size() != 6) return send(s, {"JOINVARS", "1", "JOINVARS takes WORLD AVATAR COLOUR GENDER [CENTER]"});
    // All fields are checked before any is stored, so a bad request leaves the session in its
    // world with its old values.
    if (!isOneName(f[1], 119) || !isOneName(f[2], 119) || !isShortText(f[3], 32) || !isShortText(f[4], 16) ||
        (f.size() == 6 && !parseCenter(f[5], center)))
        return send(s, {"JOINVARS", "1", "bad world, avatar, colour, gender or centre"});
    // Must come before s.world changes: leaveWorld finds the set to take the id from by the old
    // name.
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

// Changes the world but keeps avatar, colour, gender and centre from the last JOINVARS. As there,
// the user is in no world until JOIN.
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

// Tells of the members this client has not heard of yet, and the count covers only those: a second
// request with nobody new answers 0. find is used, not [], so that asking about an empty world
// does not create it.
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
    // Joining again is no error and announces nothing a second time.
    if (s.member) return send(s, {"JOIN", "0"});
    std::set<int>& members = worlds[s.world];
    // Everyone who has chosen the world hears of the new member, members
    // or not yet.
    for (auto& o : sessions) {
        // Say B has chosen the world but not joined when A joins: B is told of A here and A goes
        // into B's known, so B's own JOIN later skips A in the loop below.
        if (!o || o->id == s.id || o->world != s.world || o->known.count(s.id)) continue;
        send(*o, memberLine("USERJOIN", s));
        o->known.insert(s.id);
    }
    for (int id : members) {
        if (s.known.count(id)) continue;
        send(s, memberLine("USERJOIN", *sessions[id]));
        s.known.insert(id);
    }
    // Only now, after the loop over members, so that s is not announced to itself.
    members.insert(s.id);
    s.member = true;
    log(s.name + " joined " + s.world);
    send(s, {"JOIN", "0"});
}

void simServer::leaveWorld(Session& s) {
    if (s.member) {
        // A world lives only as long as it has members: the entry goes with the last of them, and
        // doJoin makes it anew.
        worlds[s.world].erase(s.id);
        if (worlds[s.world].empty()) worlds.erase(s.world);
        log(s.name + " left " + s.world);
    }
    // Goes by known and not by the world, so those who heard of s without joining are told too. It
    // runs even when s was no member, and then finds nobody who knows it.
    for (auto& o : sessions) {
        if (!o || o->id == s.id || !o->known.count(s.id)) continue;
        send(*o, {"USERLEAVE", std::to_string(s.id), s.name});
        o->known.erase(s.id);
    }
    // Poses and known ids belong to the world just left; a kept lastPose would be shown to the
    // next world's members as a place there. The world's name stays, for the caller to replace or
    // clear.
    s.member = false;
    s.known.clear();
    s.lastPose.clear();
    s.awaitingHello = true;
}

// Lists every session, the asker included; one that has chosen a world but not joined it shows an
// empty world.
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
    // A control character is refused rather than removed, so the text stays one line for the
    // receivers.
    if (f.size() != 2 || hasControl(f[1])) return send(s, {"CHAT", "1", "CHAT takes one line of text"});
    if (!s.member) return send(s, {"CHAT", "1", "not in a world"});
    // What one user says costs the others no more than a line of the length.
    const std::string text = hxnCutText(f[1], hxnMaxChatLength);
    for (int id : worlds[s.world])
        if (id != s.id) send(*sessions[id], {"TEXTCHAT", std::to_string(s.id), text});
    send(s, {"CHAT", "0"});
}

// A file's line: a short one whole, a long one as it comes (streamStart).
void simServer::doSendFile(Conn& c, const std::vector<std::string>& f) {
    if (f.size() != 3) return send(c, {"SENDFILE", "1", "SENDFILE takes a file name and its bytes"});
    beginFile(c, f[1]);
    // What feed returns needs no look here: the line is in memory already, and endFile holds the
    // connection in either case.
    if (c.file) files.feed(c.file, f[2].data(), f[2].size());
    endFile(c);
}

// "SENDFILE<tab>NAME<tab>" and then the file's base64 text, which is fed
// to the store as it comes and never held as a line.
size_t simServer::streamStart(serverLoop::Conn& base, const std::string& head) {
    Conn& c = static_cast<Conn&>(base);
    // Returning 0 leaves the line to the ordinary way, where handleLine gives the answer for a
    // user not logged in. The 9 is the length of the verb and its tab. For
    // "SENDFILE<tab>a.png<tab>QUJD" the second tab is at 14, so 15 bytes are taken and "QUJD" is
    // the first of the file's text.
    if (!c.session || head.compare(0, 9, "SENDFILE\t") != 0) return 0;
    const size_t tab = head.find('\t', 9);
    std::vector<std::string> fields;
    if (tab == std::string::npos) {
        c.fileRefused = "SENDFILE takes a file name and its bytes";
        return head.size();
    }
    if (!simControl::decode(head.substr(0, tab), fields) || fields.size() != 2) {
        c.fileRefused = "not a file name";
        return head.size();
    }
    beginFile(c, fields[1]);
    return tab + 1;
}

void simServer::onStreamBytes(serverLoop::Conn& base, const char* data, size_t size) {
    Conn& c = static_cast<Conn&>(base);
    // The store has enough of this file waiting: the rest waits in the
    // kernel until it has written that.
    if (c.file && !files.feed(c.file, data, size)) hold(c);
}

void simServer::onStreamEnd(serverLoop::Conn& c) { endFile(static_cast<Conn&>(c)); }

// Leaves either a ticket in c.file or a reason in c.fileRefused, which endFile tells apart by the
// ticket alone.
void simServer::beginFile(Conn& c, const std::string& name) {
    Session* s = c.session ? sessions[c.session].get() : nullptr;
    if (!s) {
        c.fileRefused = "not logged in";
        return;
    }
    if (!isOneName(name, 200)) {
        c.fileRefused = "not a file name";
        return;
    }
    c.file = files.begin(s->name, name);
    // The serial is kept and not a pointer, since the connection may have closed before the result
    // comes.
    fileSenders[c.file] = c.serial;
}

// The line has ended: the answer comes once the store is done with the
// file, and the connection takes nothing meanwhile.
void simServer::endFile(Conn& c) {
    if (!c.file) {
        send(c, {"SENDFILE", "1", c.fileRefused});
        c.fileRefused.clear();
        return;
    }
    // The ticket leaves the connection here but stays in fileSenders, which is how onWorkDone
    // finds whom to answer and release.
    files.end(c.file);
    c.file = 0;
    hold(c);
}

void simServer::onWorkDone() {
    for (const simFileStore::Result& r : files.take()) {
        auto sender = fileSenders.find(r.ticket);
        const uint64_t serial = sender == fileSenders.end() ? 0 : sender->second;
        Conn* c = static_cast<Conn*>(connection(serial));
        if (r.outcome == simFileStore::Outcome::Drained) {
            // Drained can arrive after the line has ended, when c->file is 0 already. Resuming
            // then would take the next line before this file's answer, so only a file still being
            // fed is resumed.
            if (c && c->file == r.ticket) resume(*c);
            continue;
        }
        // Any other outcome is the ticket's last, so its entry goes; Drained leaves it, as more
        // results will follow.
        if (sender != fileSenders.end()) fileSenders.erase(sender);
        switch (r.outcome) {
            case simFileStore::Outcome::Stored:
                log("stored " + r.name + " of " + r.user + " (" + std::to_string(r.size) + " bytes)");
                if (c) send(*c, {"SENDFILE", "0", std::to_string(r.size)});
                break;
            case simFileStore::Outcome::Failed:
                log("file " + r.name + " of " + r.user + " not stored: " + r.why);
                if (c) send(*c, {"SENDFILE", "1", r.answer});
                break;
            default:
                // With the sender gone there is no host to count the refusal under, so the user's
                // name stands in.
                logRefusal(c ? c->host : r.user, "files refused: " + r.answer,
                           "file " + shown(r.name) + " of " + r.user + " refused: " + r.answer);
                if (c) send(*c, {"SENDFILE", "1", r.answer});
                break;
        }
        // Ends the hold set by endFile, after the answer is queued, so answers keep the order of
        // the requests.
        if (c) resume(*c);
    }
}

void simServer::endSession(int id, const std::string& why) {
    if (id <= 0 || id > 255 || !sessions[id]) return;
    Session& s = *sessions[id];
    // Must run while the session still fills its slot, as it tells the others its id and name.
    leaveWorld(s);
    for (auto& o : sessions)
        if (o) o->known.erase(id);
    if (serverLoop::Conn* c = connection(s.conn)) {
        // Cleared so that this connection cannot reach a later session given the same id.
        static_cast<Conn&>(*c).session = 0;
        setLoggedIn(*c, false);
    }
    log(s.name + " logged out" + (why.empty() ? std::string() : ": " + why));
    // Last, because s refers to what is destroyed here.
    sessions[id].reset();
}

// ---------------------------------------------------------------------------
// The relay

void simServer::onDatagram(const char* data, int length, const sockaddr_in& from) {
    ++stats.datagramsIn;
    handleDatagram(data, length, from);
}

void simServer::handleDatagram(const char* data, int length, const sockaddr_in& from) {
    // Looked for before the packet is measured, as a bind is text and not a simulation packet.
    if (length > 5 && memcmp(data, "bind ", 5) == 0) return handleBind(data, length, from);
    const int size = hxnSimPacket::measure(data, length);
    // Read as unsigned: a plain char would turn id 200 into -56, which is no index.
    const int id = length >= 4 ? (uint8_t)data[3] : 0;
    Session* s = size > 0 && id > 0 ? sessions[id].get() : nullptr;
    // Only from the address the session's proof bound.
    if (!s || !s->haveUdp || from.sin_family != AF_INET || !sameAddress(from, s->udp)) {
        ++stats.datagramsDropped;
        return;
    }
    // Counted only after the address is matched, so datagrams from elsewhere do not use up this
    // session's allowance.
    if (!withinRate(*s)) return;
    hxnSimPacket p(data, size);
    // A sign of life of the session (see the silence in serverloop.h).
    if (serverLoop::Conn* c = connection(s->conn)) heard(*c);
    // A pose that is not a place (NaN, infinite) would stay with the
    // others' guest of this user for good.
    if (p.hasPose() && !p.hasFinitePose()) {
        ++stats.datagramsDropped;
        return;
    }
    // A position with no heading at all is a request for the others' poses, not a place: it is
    // neither kept nor relayed.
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
    // If the blocks take 40 bytes of a packet that claims 48, the first 40 are copied and the size
    // field at the front is rewritten to 40, so receivers find the next packet of a bundle where
    // they expect it.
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
    // The datagram must come from the host of the session's control connection, with its token;
    // only the port is free.
    if (!s || from.sin_family != AF_INET || from.sin_addr.s_addr != s->peer.s_addr ||
        !sessionToken::equal(s->token, token, tokenLength)) {
        ++stats.datagramsDropped;
        return;
    }
    if (!withinRate(*s)) return;
    // An address another session has bound stays that session's.
    for (const auto& o : sessions) {
        if (o && o.get() != s && o->haveUdp && sameAddress(o->udp, from)) {
            ++stats.datagramsDropped;
            return;
        }
    }
    // A client may bind again from a new port, which replaces the old one. A repeated bind from
    // the same address changes and logs nothing but is answered again, in case the first answer
    // was lost.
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

// A datagram of s within its rate: a second's worth may come at once.
bool simServer::withinRate(Session& s) {
    // With a rate of 50, an allowance of 0.4 and 0.1 seconds gone, 5 are added and one spent,
    // leaving 4.4; after a long silence it stops at 50. A rate below 1 would let nothing through,
    // as a datagram needs a whole 1.
    const double t = now(), rate = options.datagramRate;
    s.allowance = std::min(rate, s.allowance + std::max(0.0, t - s.countedAt) * rate);
    s.countedAt = t;
    if (s.allowance >= 1.0) {
        s.allowance -= 1.0;
        return true;
    }
    ++s.overRate;
    ++stats.datagramsDropped;
    return false;
}

// Needs a bound address, which both callers have made sure of. The poses are only queued here and
// leave with flushBundles.
void simServer::answerHello(Session& s) {
    s.awaitingHello = false;
    hxnBundleWriter& out = s.out;
    auto it = worlds.find(s.world);
    if (it != worlds.end()) {
        for (int id : it->second) {
            const Session& m = *sessions[id];
            // A member that has sent no pose yet is left out; its first one reaches this client
            // through relay.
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

// Splits the packet in two uses: those named as voice recipients get it whole, the other members
// only its pose. The sender is a member too and gets its own back.
void simServer::relay(Session& s, const char* packet, int size, const hxnSimPacket& p) {
    std::string pose;
    if (p.hasPose()) {
        if (p.getType() == PKTTYP_POSITION) {
            pose.assign(packet, (size_t)size);
        } else {
            // A packet of another type is rebuilt as a plain position with the same id, place and
            // heading, so the voice does not go to those it was not meant for.
            hxnSimPacket q(PKTTYP_POSITION);
            q.setId(p.getId());
            q.setPosition(p.getPositionX(), p.getPositionZ());
            q.setHeading(p.getHeadingX(), p.getHeadingZ());
            q.assemble();
            pose.assign(q.getPacket(), (size_t)q.getSize());
        }
        // Kept for answerHello and resendPoses; the time tells the latter that this pose went out
        // lately.
        s.lastPose = pose;
        s.poseRelayedAt = now();
    }
    // One entry for each value of a byte, so a recipient id from the packet needs no range check.
    // Ids of users outside this world are marked but never reached, as the loop runs over members
    // only.
    bool hears[256] = {};
    if (p.hasVoice()) {
        int n = 0;
        const uint8_t* ids = p.getVoiceRecipients(n);
        for (int i = 0; i < n; ++i) hears[ids[i]] = true;
    }
    for (int id : worlds[s.world]) {
        Session& m = *sessions[id];
        // Voice without a pose reaches its recipients alone, since pose is then empty.
        if (hears[id])
            queue(m, packet, size);
        else if (!pose.empty())
            queue(m, pose.data(), (int)pose.size());
    }
}

// An id enters dirty when its bundle gets its first packet. If a third packet does not fit, the
// first two are sent at once and the third opens the next bundle; the id is in dirty already and
// is not added again.
void simServer::queue(Session& s, const char* packet, int size) {
    if (!s.haveUdp) return;
    if (s.out.empty()) dirty.push_back(s.id);
    if (s.out.add(packet, size)) return;
    ++stats.datagramsOut;
    // Never waits: if the kernel has no room the datagram is lost, and a later pose or the resend
    // makes up for a lost position.
    sendto(udpSocket(), s.out.data(), (size_t)s.out.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s.udp),
           sizeof(s.udp));
    stats.packetsOut += (uint64_t)s.out.count();
    s.out.clear();
    s.out.add(packet, size);
}

void simServer::flushBundles() {
    for (int id : dirty) {
        Session* s = sessions[id].get();
        // The session may have ended since its id was noted, or the id may stand here twice
        // through a new session; the second turn finds the bundle empty.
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
            // Members who have stopped moving are gathered first and stamped once, so each quiet
            // pose goes to all the others in this round and then rests until the next.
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
