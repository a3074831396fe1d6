#ifndef SERVER_LOOP_H
#define SERVER_LOOP_H
// serverLoop: the connection layer of our servers (simserver, hubserver).
// One thread polls a TCP listener and a UDP socket on one address and port
// number, the accepted connections and a wake-up; it accepts and closes
// connections, reads their bytes into lines within a limit, queues what is
// written to them, reads datagrams in bounded rounds, and runs the server's
// timer.  A server derives from it and keeps only its protocol: what a line
// or a datagram means and what a closed connection ends.
//
// Fair shares.  Each step of the loop takes a bounded share from every
// connection in turn (at most LinesPerShare lines, and one read of at most
// 64 KiB), reads the datagrams waiting after each share that took lines,
// and sends what each connection's answers came to in one write at the end
// of the step.  A connection may send lineRate lines a second, and ten
// seconds' worth at once; what it sends faster, and what it sends while
// ShortBacklog or more of its answers wait unsent, stays unread (in the
// kernel, which then holds the peer back) until its turn comes.
//
// One memory budget (serverOptions::connectionMemory) holds what the
// server keeps for all connections together: the lines being read and
// the answers not yet sent.  Past it, the connections that hold the most
// are closed.
//
// Every hook runs on the loop's thread.  Connections are known by a serial
// number that is never given twice (file descriptors are).

#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loginthrottle.h"
#include "passwordworker.h"
#include "serveroptions.h"
#include "simaccounts.h"

class serverLoop {
public:
    struct Conn {
        virtual ~Conn() = default;
        uint64_t serial = 0;
        int fd = -1;
        std::string host;  // the peer's address as text
        in_addr peer{};
        // Closed at the end of this step (what is queued is tried once more).
        bool closing = false;
        // Why (closeWith): the first reason given, for the server's log.
        std::string closeReason;
        bool loggedIn = false;   // see setLoggedIn
        double since = 0.0;      // connected, logged in or out (server's clock)
        double lastHeard = 0.0;  // logged in: its last line or datagram

    private:
        friend class serverLoop;
        std::string in;         // bytes not yet taken as lines
        size_t scanned = 0;     // of in, searched for a line end already
        bool pending = false;   // in holds a whole line not yet taken
        bool skipping = false;  // reading to the end of a line too long
        bool ended = false;     // the peer has sent its last byte
        std::string out;        // queued for the peer
        bool waiting = false;   // for a job (hold): no byte is taken meanwhile
        bool streaming = false; // the line's bytes go to onStreamBytes
        bool plainLine = false; // the line was not taken as a stream
        double allowance = 0;   // lines it may send now (see lineRate)
        double allowanceAt = 0; // when that was counted (server's clock)
        size_t held = 0;        // what in and out take, as counted in the budget
    };

    serverLoop(const char* programName, const serverOptions& options);
    virtual ~serverLoop();
    serverLoop(const serverLoop&) = delete;
    serverLoop& operator=(const serverLoop&) = delete;

    // Loads the accounts and opens both sockets; false with the reason.
    bool open(std::string& why);
    int getPort() const { return port; }
    // Serves until stop().
    void run();
    // Safe from a signal handler or another thread.
    void stop();
    // Waits at most timeoutMs for something to do and does it.
    void step(int timeoutMs);
    // Opens the server and serves until SIGTERM or SIGINT.  The exit code:
    // 0, or 1 when it could not open (the reason on standard error).
    int serve();

    // For tests: the server's idea of now moves on by seconds.  With the
    // test clock (serverOptions::testClock) it moves only so.
    void advanceClock(double seconds) { clockOffset = clockOffset + seconds; }
    // The test clock's signal: moves the clock on by one step at the start
    // of the next step of the loop, and says so in the log at its end
    // ("test clock at +N ms"), once what the move ended has been closed.
    // Safe from a signal handler.
    void clockSignal();
    // Password jobs whose results the loop has not yet taken.
    size_t pendingPasswordJobs() const { return passwords.pending(); }

    // Lines a connection's share takes at most in one step.
    static constexpr int LinesPerShare = 16;

protected:
    // A line of the log (on standard error, "PROGRAM: text"); its control
    // characters are escaped and it is cut to LogLineLimit bytes.
    void log(const std::string& text) const;
    static constexpr size_t LogLineLimit = 1024;
    // A peer's text as it goes into the log: control characters and "\"
    // escaped, cut to max bytes (never inside a UTF-8 character) with its
    // length said.
    static std::string shown(const std::string& peerText, size_t max = 64);
    // A refusal that a peer may cause again and again: the first of its
    // kind from a host within a second is logged as text; the rest are
    // counted and said together at the second's end ("... and N more from
    // HOST: KIND"); past a few hosts and kinds they are counted without
    // their hosts.
    void logRefusal(const std::string& host, const std::string& kind, const std::string& text);
    // The server's clock in seconds (steady).
    double now() const;
    int udpSocket() const { return udp; }

    // Queues bytes for the connection; what a step queued goes in one write
    // at its end.  A connection whose queue passes its limit is closed.
    void sendBytes(Conn& c, const std::string& bytes);
    // A connection that has logged in takes lines up to lineLimit() and
    // queues up to backlogLimit(); it may stay as long as it is heard from
    // (lines, and the datagrams its server counts with heard()).  One that
    // has not, or has logged out, takes lines up to ShortLine, queues up
    // to ShortBacklog and is closed at the login deadline.
    void setLoggedIn(Conn& c, bool in);
    void heard(Conn& c);
    // Closes c at the end of this step, for the reason given (the first
    // reason stays when there are several).
    void closeWith(Conn& c, const std::string& reason);

    static constexpr size_t ShortLine = 4096;
    static constexpr size_t ShortBacklog = 65536;

    // Logins.  What costs nothing is asked first: whether name may log in
    // from c's host now (failed logins per name and host, and per host;
    // successful logins per host within the login window, with those of
    // the host whose passwords are being checked).
    enum class LoginGate { Open, TooManyFailures, TooManyLogins };
    LoginGate loginGate(const Conn& c, const std::string& name);
    void loginFailed(const Conn& c, const std::string& name);
    void loginSucceeded(const Conn& c);
    // Then the password is checked against the account's hash, or a new
    // hash is made, on a worker thread (passwordworker.h).  c takes no
    // further line until done runs, on the loop's thread, with c; when c
    // has closed meanwhile, done never runs.
    void checkPassword(Conn& c, const std::string& password, const std::string& hash,
                       std::function<void(Conn& c, bool ok)> done);
    void makePasswordHash(Conn& c, const std::string& password,
                          std::function<void(Conn& c, const std::string& hash)> done);
    // c takes no bytes (lines, stream) until resume(c); what came stays
    // queued, and then the kernel holds what its peer sends.
    void hold(Conn& c);
    void resume(Conn& c);
    Conn* connection(uint64_t serial) const;
    const std::map<uint64_t, std::unique_ptr<Conn>>& connections() const { return conns; }

    // --- what a server provides -------------------------------------------
    // Both sockets are open (before the port is written).
    virtual void onOpen() {}
    virtual std::unique_ptr<Conn> newConnection() { return std::make_unique<Conn>(); }
    // One line (without its line end, a trailing CR removed).
    virtual void onLine(Conn& c, const std::string& line) = 0;
    // The longest line a logged-in connection may send, and the most bytes
    // queued for it.
    virtual size_t lineLimit() const = 0;
    virtual size_t backlogLimit() const = 0;
    // A line of c passes lineLimit (start: its first bytes).  True: the
    // line is read to its end and dropped, and onDroppedLine runs then;
    // false: the connection is closed (the hook may queue a last line).
    virtual bool onLongLine(Conn& c, const std::string& start) = 0;
    virtual void onDroppedLine(Conn&) {}
    // Streams.  A logged-in connection's line that reaches StreamHead bytes
    // is offered with its first StreamHead bytes: streamStart returns 0 to
    // take it as a line like any other, or where in the line its stream
    // begins (at most StreamHead).  From there its bytes go to
    // onStreamBytes as they come (never held as a line; a carriage return
    // before the line end is among them), and onStreamEnd runs at its line
    // end.  The hooks may hold(c).
    static constexpr size_t StreamHead = 1024;
    virtual size_t streamStart(Conn&, const std::string& /*head*/) { return 0; }
    virtual void onStreamBytes(Conn&, const char* /*data*/, size_t /*size*/) {}
    virtual void onStreamEnd(Conn&) {}
    // A file descriptor of the server's own work (a worker's eventfd) that
    // the loop polls; onWorkDone runs when it is readable.
    virtual int workFd() const { return -1; }
    virtual void onWorkDone() {}
    virtual void onDatagram(const char* data, int length, const sockaddr_in& from) = 0;
    // c is about to close.
    virtual void onClose(Conn& c) = 0;
    // Seconds until the server's timer is due (the poll waits no longer).
    virtual double untilTimer() const { return std::numeric_limits<double>::infinity(); }
    // At the end of every step, before closing connections.
    virtual void afterStep() {}
    // run() has been told to stop.
    virtual void onStopping() {}

    const char* const program;
    serverOptions common;
    simAccounts accounts;
    // Failed logins per name and host, and per host (the options' limits).
    loginThrottle failures;

private:
    size_t lineLimitOf(const Conn& c) const { return c.loggedIn ? lineLimit() : ShortLine; }
    void acceptConnections();
    bool makeRoomFor(uint32_t host);
    void closeNow(Conn& c);
    void closeOverdue();
    void endRound();
    double allowanceOf(Conn& c, double t) const;
    int share(Conn& c, bool readable, double t);
    void readSome(Conn& c);
    int takeLines(Conn& c, int most);
    void longLine(Conn& c, size_t start, size_t length);
    bool offerStream(Conn& c, size_t& start, size_t length);
    void sendQueued(Conn& c);
    void sendAnswers();
    void account(Conn& c);
    void keepWithinBudget();
    int readDatagrams(int most);
    void closeConnections();
    void finishPasswordJobs();

    int tcp = -1;
    int udp = -1;
    int wake = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<double> clockOffset{0.0};
    // The test clock: where it stands still, and moves not yet made.
    double frozenAt = 0.0;
    std::atomic<int> clockMoves{0};
    uint64_t lastSerial = 0;
    std::map<uint64_t, std::unique_ptr<Conn>> conns;  // by serial: oldest first
    std::map<uint32_t, int> hostConns;                // connections by host
    windowCounts logins;                              // successful, by host
    passwordWorker passwords;
    struct PasswordJob {
        uint64_t serial;  // the connection
        std::string host;
        bool login;  // a login's check, counted in checking
        std::function<void(Conn&, const passwordWorker::Result&)> done;
    };
    std::map<uint64_t, PasswordJob> passwordJobs;  // by ticket
    std::map<std::string, int> checking;           // logins being checked, by host
    // What all connections hold (Conn::held), and the most they may.
    size_t held = 0;
    size_t budget = 0;
    double nextDeadlineCheck = 0.0;
    double nextSums = 0.0;  // when the log's sums are said next
    // Closed since the last log line about them.
    std::map<std::string, int> evicted;
    std::map<std::string, int> overBudget;
    int overdue = 0;
    int refused = 0;
    // Refusals this period by host and kind: how many beyond the one logged.
    std::map<std::pair<std::string, std::string>, int> refusals;
    int refusalsUnsaid = 0;  // of hosts past the record's size
    std::vector<char> buffer;
    // step's poll set and the connections in it, in order.
    std::vector<pollfd> pollFds;
    std::vector<uint64_t> polledSerials;
};

#endif
