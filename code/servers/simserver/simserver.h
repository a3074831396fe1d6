#ifndef SIM_SERVER_H
#define SIM_SERVER_H
// simServer: the simulation server of multi-user Rollway.  One process,
// one thread (and password hashes on threads of their own, serverloop.h),
// two sockets on the same address and port number:
//
// The control connection (TCP): lines of tab-separated, escaped fields
// (simcontrol.h).  Requests and their answers (the answer's first field
// is the request's verb; "0" is success):
//   LOGIN NAME PASSWORD        0 ID TOKEN | 2 no such user | 3 name in use
//                              (the password does not match) | 4 already
//                              logged in (before the password is checked) |
//                              5 too many failed logins, or too many logins
//                              from this host | 6 reason.  TOKEN (32 hex
//                              digits, random) is the session's proof for
//                              its UDP address.
//   CREATE NAME PASSWORD       0 | 1 reason      ("too many new accounts" past
//                              the accounts made in an hour from the host,
//                              or from all hosts)
//   LOGOUT                     0
//   PING                       0                  (a sign of life)
//   JOINVARS WORLD AVATAR COLOUR GENDER [CENTER]      0 | 1 reason
//   WORLD WORLD                0 | 1 reason       (a new world, same vars)
//   POSITIONS                  0 N, after a MEMBER line for every member of
//                              the world not announced yet
//   JOIN                       0 | 1 reason       (after the chair is placed)
//   USERS                      0 N, after N lines "USER NAME WORLD"
//   LEAVE                      0 | 1 reason       (no world until the next
//                                                 JOINVARS or WORLD)
//   CHAT TEXT                  0 | 1 reason       (the others get the text
//                                                 cut to 255 characters)
//   SENDFILE NAME BASE64       0 SIZE | 1 reason  (stored under the
//                              session's own user, base name only; "quota
//                              exceeded" when the user's files would pass
//                              the quota, each counted in 4 KiB blocks, an
//                              empty one as one; "no room for files on the
//                              server" when all users' files would pass the
//                              total quota).  A long line is taken as it
//                              comes and written off the loop
//                              (simfilestore.h); the answer comes once the
//                              file is stored, and the connection takes no
//                              further line meanwhile.
// Lines the server sends on its own:
//   MEMBER ID NAME AVATAR COLOUR GENDER CENTER   a member already there
//   USERJOIN ID NAME AVATAR COLOUR GENDER CENTER a user joined the world
//   USERLEAVE ID NAME          a user left the world (or the server)
//   TEXTCHAT ID TEXT           a chat line of a member of the world (a verb
//                              of its own: an answer "CHAT 1 reason" and
//                              a line of user 1 must not look alike)
//   SYSMSG TEXT                a message of the server
//   ERROR TEXT                 a line the server could not take
//
// The relay (UDP): simulation packets from clients, bundles to them.  A
// login hands out an id (1 to 255, never 100) and a token.  The datagram
// "bind ID TOKEN" (text, no terminator) from the session's host, with the
// session's token, makes the address it came from the session's UDP
// address; nothing else does, and only another such datagram moves it (an
// address bound to another session is not taken).  A bind is answered as
// a hello (below), which tells the client it is bound; the client sends
// it again until an answer comes.  A simulation packet is taken only when
// its sender id belongs to a logged-in session and it comes from that
// session's bound address; a pose that is not finite drops the packet,
// and so does a session's datagram past its rate (200 a second, a second's
// worth at once).  A packet is kept and relayed at the size its blocks
// take, whatever its size field claims.
// The first datagram after a session chose a world (and every "hello": a
// pose packet with heading 0, 0) is answered at once with a bundle of the
// last poses of the world's members and is neither stored nor relayed.  A
// member's packets go in bundles to every member of its world, itself
// included (its echo): the pose to everyone,
// the voice only to the ids the packet lists.  A member's last pose is
// sent again to the others about once a second while it sends none (a
// chair that stands still goes quiet).  A session that sends nothing, no
// line and no datagram it may send, for the silence time (60 s) ends as if
// it had left: the others hear it leave and its connection is closed.
// A session whose connection closes is logged out with the reason
// ("anna logged out: silent for 60 s").
//
// Accounts live in a file of the server's own with salted password hashes
// (simaccounts.h); failed logins are limited per name and host, and per host;
// passwords never reach the log.

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hxnbundle.h"
#include "serverloop.h"
#include "simfilestore.h"

class hxnSimPacket;

struct simOptions : serverOptions {
    simOptions() {
        port = 3152;
        accountsFile = "simserver.accounts";
        // The net:: procedures say "PING" every 20 s while logged in.
        silence = 60.0;
    }
    std::string filesDir = "simserver-files";
    uint64_t maxFileBytes = 4u << 20;
    // What one user's files, and all users' files, may take together, each
    // counted in whole 4 KiB blocks.
    uint64_t quotaBytes = 64u << 20;
    uint64_t totalQuotaBytes = 1ull << 30;
    // New accounts within the window, from one host and from all hosts
    // together (those whose hash is being made included).
    int createLimit = 20;
    int totalCreateLimit = 60;
    double createWindow = 3600.0;
    double resendInterval = 1.0;
    // Datagrams one session may send a second (a client sends about 12);
    // a second's worth may come at once, more are dropped.
    int datagramRate = 200;
    int maxBundleBytes = 1400;
};

class simServer : public serverLoop {
public:
    struct Stats {
        uint64_t datagramsIn = 0;
        uint64_t datagramsDropped = 0;
        uint64_t datagramsOut = 0;
        uint64_t packetsOut = 0;
    };

    explicit simServer(const simOptions& options);
    ~simServer() override;

    const Stats& getStats() const { return stats; }
    int getNumSessions() const;

private:
    struct Conn;
    struct Session;

    void onOpen() override;
    std::unique_ptr<serverLoop::Conn> newConnection() override;
    void onLine(serverLoop::Conn& c, const std::string& line) override;
    size_t lineLimit() const override;
    size_t backlogLimit() const override;
    bool onLongLine(serverLoop::Conn& c, const std::string& start) override;
    size_t streamStart(serverLoop::Conn& c, const std::string& head) override;
    void onStreamBytes(serverLoop::Conn& c, const char* data, size_t size) override;
    void onStreamEnd(serverLoop::Conn& c) override;
    int workFd() const override { return files.fd(); }
    void onWorkDone() override;
    void onDatagram(const char* data, int length, const sockaddr_in& from) override;
    void onClose(serverLoop::Conn& c) override;
    double untilTimer() const override;
    void afterStep() override;
    void onStopping() override;

    void handleLine(Conn& c, const std::vector<std::string>& f);
    void send(Conn& c, const std::vector<std::string>& fields);
    void send(Session& s, const std::vector<std::string>& fields);

    void doLogin(Conn& c, const std::vector<std::string>& f);
    bool isOnline(const std::string& name) const;
    void startSession(Conn& c, const std::string& name);
    void doCreate(Conn& c, const std::vector<std::string>& f);
    void doJoinVars(Session& s, const std::vector<std::string>& f);
    void doWorld(Session& s, const std::vector<std::string>& f);
    void doPositions(Session& s);
    void doJoin(Session& s);
    void doUsers(Session& s);
    void doLeave(Session& s);
    void doChat(Session& s, const std::vector<std::string>& f);
    void doSendFile(Conn& c, const std::vector<std::string>& f);
    void beginFile(Conn& c, const std::string& name);
    void endFile(Conn& c);
    // Ends session id; why, when given, is said in the log (a closed
    // connection's reason).
    void endSession(int id, const std::string& why = "");
    void leaveWorld(Session& s);
    std::vector<std::string> memberLine(const char* verb, const Session& m);

    void handleDatagram(const char* data, int length, const sockaddr_in& from);
    void handleBind(const char* data, int length, const sockaddr_in& from);
    bool withinRate(Session& s);
    void answerHello(Session& s);
    void relay(Session& s, const char* packet, int size, const hxnSimPacket& p);
    void queue(Session& s, const char* packet, int size);
    void flushBundles();
    void resendPoses();

    simOptions options;
    std::unique_ptr<Session> sessions[256];               // by id
    std::map<std::string, std::set<int>> worlds;          // members by world
    std::vector<int> dirty;                               // sessions with a bundle to send
    windowCounts creations;                               // by host
    windowCounts allCreations;                            // of all hosts, under one key
    simFileStore files;
    std::map<uint64_t, uint64_t> fileSenders;             // connections by file ticket
    double nextResend = 0.0;
    Stats stats;
};

#endif
