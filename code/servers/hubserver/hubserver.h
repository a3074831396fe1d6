#ifndef HUB_SERVER_H
#define HUB_SERVER_H
// hubServer: the Echowalk hub.  It pairs a teacher's and a student's
// instance and relays between them.  One process, one thread (and password
// hashes on threads of their own, serverloop.h), two sockets on the same
// address and port number (1127 by default):
//
// TCP: text lines ending in CR LF (a bare LF is taken too), words
// separated by single blanks.  Lines a client sends, and the answers:
//   login NAME PASSWORD    ack login TOKEN     (32 hex digits, random: the
//                          session's proof for its UDP address)
//                          nack login InvalidPassword | NoSuchUser |
//                          UserAlreadyLoggedIn | TooManyFailures |
//                          TooManyLogins | BadLine | Full
//   request id             info id N          (N from 1: the smallest free)
//   request teacher        info teacher N     (1: a teacher is waiting, so
//                          this client is the student; 0: it is the teacher.
//                          The role is decided by the first such request
//                          and kept for the session.)
//   pair                   info partner ready (now, or when a partner of
//                          the other role is ready too; a session is
//                          paired only once its UDP address is traced)
//   ping                   nothing
//   pass cmd tcl COMMAND   the partner receives "cmd tcl COMMAND" in one
//                          write; dropped while there is no partner.  A
//                          session that passes more than its relay budget
//                          (256 KiB or 1000 lines at once, filling again
//                          at 32 KiB and 200 lines a second) is closed:
//                          the one who floods goes, not its partner
// Lines the hub sends on its own:
//   info partner left      the partner disconnected or fell silent; the
//                          client waits for a new partner and is paired
//                          again as soon as one of the other role is ready
// Every line but "login" needs a logged-in session; others are ignored, as
// are unknown lines.  A line longer than MaxLineLength (before login the
// layer's ShortLine) closes the connection.
//
// UDP: "tracer ID TOKEN" (no terminator) from a logged-in session's host,
// with that session's token, makes the address it came from the session's
// UDP address (unless another session has it) and is answered "ack
// proxy_trace" on its TCP connection; nothing else traces an address or
// moves a traced one.  Any other datagram from a session's traced address
// that is a valid simulation packet with a finite pose (if it has one)
// goes unchanged to the traced address of its partner; everything else is
// dropped.
//
// A session that sends nothing (no line, no datagram) for the silence time
// is closed, and so is a connection that has not logged in by the login
// deadline (serverloop.h).  Every session's close is logged with its
// reason ("session 3 (anna) closed: silent for 150 s").  Accounts live in a file of the server's own with salted
// hashes (simaccounts.h); passwords never reach the log.

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serverloop.h"

struct hubOptions : serverOptions {
    hubOptions() {
        port = 1127;
        accountsFile = "hubserver.accounts";
        // The hub's clients say "ping" once a minute while they wait.
        silence = 150.0;
        // A partner's relayed commands have a budget of their own that
        // closes a session flooding them (RelayBurstLines at once,
        // RelayLinesPerSecond after); the loop's allowance lies above it,
        // so that the flood meets the budget rather than being slowed.
        lineRate = 250;
    }
};

class hubServer : public serverLoop {
public:
    static const size_t MaxLineLength = 16384;
    // The relay budget of each session (see relayAllowed): what it may
    // pass to its partner at once, and how fast that fills again.
    static constexpr int RelayBurstBytes = 256 * 1024;
    static constexpr int RelayBytesPerSecond = 32 * 1024;
    static constexpr double RelayBurstLines = 1000.0;
    static constexpr double RelayLinesPerSecond = 200.0;

    enum Role { NoRole = 0, Teacher = 1, Student = 2 };

    struct Stats {
        uint64_t datagramsIn = 0;
        uint64_t datagramsRelayed = 0;
        uint64_t datagramsDropped = 0;
        uint64_t commandsRelayed = 0;
        uint64_t pairings = 0;
        uint64_t relayFloods = 0;  // sessions closed for their relay budget
    };

    explicit hubServer(const hubOptions& options);
    ~hubServer() override;

    const Stats& getStats() const { return stats; }
    int getNumSessions() const;
    // The id of the partner of session id (0: none).
    int getPartner(int id) const;
    Role getRole(int id) const;

    // A name or password the hub's line can carry: 1 to 128 bytes, no
    // blank, no control character.
    static bool isLineWord(const std::string& word);

private:
    struct Conn;

    std::unique_ptr<serverLoop::Conn> newConnection() override;
    void onLine(serverLoop::Conn& c, const std::string& line) override;
    size_t lineLimit() const override;
    size_t backlogLimit() const override;
    bool onLongLine(serverLoop::Conn& c, const std::string& start) override;
    void onDatagram(const char* data, int length, const sockaddr_in& from) override;
    void onClose(serverLoop::Conn& c) override;

    void send(Conn& c, const std::string& line);
    void doLogin(Conn& c, const std::vector<std::string>& words);
    bool refusedAsOnline(const std::string& name, Conn& c);
    void doRequestTeacher(Conn& c);
    void tryPair(Conn& c);
    bool relayAllowed(Conn& c, size_t bytes);
    void unpair(Conn& c);
    Conn* session(int id) const;
    int freeId() const;
    void handleDatagram(const char* data, int length, const sockaddr_in& from);

    uint64_t pairOrder = 0;
    std::map<int, uint64_t> ids;       // session id -> connection
    std::map<uint64_t, int> udpPeers;  // traced address -> session id
    Stats stats;
};

#endif
