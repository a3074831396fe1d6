#include "serverloop.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "serversockets.h"

namespace {

const int kAcceptsPerStep = 64;
const int kReadsPerStep = 64;
const int kDatagramsPerStep = 512;

serverLoop* signalled = nullptr;

void onSignal(int) {
    if (signalled) signalled->stop();
}

void onClockSignal(int) {
    if (signalled) signalled->clockSignal();
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

serverLoop::serverLoop(const char* programName, const serverOptions& options)
    : program(programName),
      common(options),
      failures(options.loginFailures, options.hostLoginFailures, options.loginWindow),
      frozenAt(steadySeconds()),
      logins(options.loginWindow),
      buffer(65536) {}

serverLoop::~serverLoop() {
    for (auto& [serial, c] : conns) ::close(c->fd);
    if (tcp >= 0) ::close(tcp);
    if (udp >= 0) ::close(udp);
    if (wake >= 0) ::close(wake);
}

void serverLoop::log(const std::string& text) const {
    if (!common.quiet) fprintf(stderr, "%s: %s\n", program, text.c_str());
}

double serverLoop::now() const {
    return (common.testClock > 0 ? frozenAt : steadySeconds()) + clockOffset.load();
}

void serverLoop::clockSignal() {
    clockMoves.fetch_add(1);
    serverSockets::wake(wake);
}

bool serverLoop::open(std::string& why) {
    if (!accounts.load(common.accountsFile, why)) return false;
    if (!serverSockets::openTcpUdp(common.address, common.port, tcp, udp, port, why)) return false;
    wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    onOpen();
    log("listening on " + common.address + ":" + std::to_string(port) + " (TCP and UDP), " +
        std::to_string(accounts.size()) + " accounts");
    return common.portFile.empty() || serverSockets::writePortFile(common.portFile, port, why);
}

void serverLoop::stop() {
    stopping.store(true);
    serverSockets::wake(wake);
}

void serverLoop::run() {
    while (!stopping.load()) step(1000);
    onStopping();
    log("stopped");
}

int serverLoop::serve() {
    signal(SIGPIPE, SIG_IGN);
    // Before the port is written: whoever reads it may signal at once.
    signalled = this;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    if (common.testClock > 0) {
        sa.sa_handler = onClockSignal;
        sigaction(SIGUSR1, &sa, nullptr);
    }
    std::string why;
    if (!open(why)) {
        signalled = nullptr;
        fprintf(stderr, "%s: %s\n", program, why.c_str());
        return 1;
    }
    if (common.testClock > 0)
        log("test clock: stands still; each SIGUSR1 moves it on " + std::to_string(common.testClock) + " s");
    run();
    signalled = nullptr;
    return 0;
}

serverLoop::Conn* serverLoop::connection(uint64_t serial) const {
    auto it = conns.find(serial);
    return it == conns.end() ? nullptr : it->second.get();
}

void serverLoop::step(int timeoutMs) {
    // Kept from step to step: a busy relay wakes many times a second.
    std::vector<pollfd>& fds = pollFds;
    std::vector<uint64_t>& polled = polledSerials;
    fds.clear();
    polled.clear();
    fds.push_back({tcp, POLLIN, 0});
    fds.push_back({udp, POLLIN, 0});
    fds.push_back({wake, POLLIN, 0});
    fds.push_back({passwords.fd(), POLLIN, 0});
    fds.push_back({workFd(), POLLIN, 0});
    const size_t first = fds.size();
    for (auto& [serial, c] : conns) {
        // One waiting for a password job reads nothing meanwhile (its peer
        // waits for the answer, or the kernel holds what it sends).
        fds.push_back({c->fd, (short)((c->waiting ? 0 : POLLIN) | (c->out.empty() ? 0 : POLLOUT)), 0});
        polled.push_back(serial);
    }
    int wait = timeoutMs;
    const double untilDue = untilTimer();
    if (untilDue * 1000.0 < wait) wait = untilDue <= 0 ? 0 : (int)std::ceil(untilDue * 1000.0);
    const int n = poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) return;
    const int moves = clockMoves.exchange(0);
    if (moves > 0) advanceClock(moves * common.testClock);
    if (n > 0) {
        if (fds[2].revents) {
            uint64_t v;
            ssize_t r = read(wake, &v, sizeof(v));
            (void)r;
        }
        if (fds[1].revents & POLLIN) readDatagrams();
        if (fds[3].revents & POLLIN) finishPasswordJobs();
        if (fds[4].revents & POLLIN) onWorkDone();
        if (fds[0].revents & POLLIN) acceptConnections();
        for (size_t i = first; i < fds.size(); ++i) {
            Conn* c = connection(polled[i - first]);
            if (!c || c->closing) continue;
            if (c->waiting && (fds[i].revents & (POLLHUP | POLLERR)))
                closeWith(*c, "the client hung up");
            else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                readConnection(*c);
            if (!c->closing && (fds[i].revents & POLLOUT)) sendQueued(*c);
        }
    }
    closeOverdue();
    afterStep();
    closeConnections();
    if (moves > 0) log("test clock at +" + std::to_string(std::llround(clockOffset.load() * 1000.0)) + " ms");
}

// ---------------------------------------------------------------------------
// Connections

void serverLoop::acceptConnections() {
    for (int i = 0; i < kAcceptsPerStep; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        int fd = accept4(tcp, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!makeRoomFor(from.sin_addr.s_addr)) {
            ++refused;
            ::close(fd);
            continue;
        }
        std::unique_ptr<Conn> c = newConnection();
        c->serial = ++lastSerial;
        c->fd = fd;
        c->peer = from.sin_addr;
        char text[INET_ADDRSTRLEN];
        c->host = inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) ? text : "?";
        c->since = c->lastHeard = now();
        ++hostConns[c->peer.s_addr];
        conns[c->serial] = std::move(c);
    }
}

// Room for one more connection from host: a host at its limit, or the
// server at its own, gives up its oldest connection that has not logged in
// (of that host, or of any host).  False when there is none such.
bool serverLoop::makeRoomFor(uint32_t host) {
    auto count = hostConns.find(host);
    const bool hostFull = count != hostConns.end() && count->second >= common.hostConnections;
    if (!hostFull && (int)conns.size() < common.maxConnections) return true;
    for (auto& [serial, c] : conns) {
        if (c->loggedIn || c->waiting || c->closing || (hostFull && c->peer.s_addr != host)) continue;
        ++evicted[c->host];
        c->closeReason = "given up to make room for a new connection";
        closeNow(*c);
        return true;
    }
    return false;
}

void serverLoop::readConnection(Conn& c) {
    char* buf = buffer.data();
    for (int i = 0; i < kReadsPerStep && !c.closing && !c.waiting; ++i) {
        ssize_t n = recv(c.fd, buf, buffer.size(), 0);
        if (n == 0) {
            closeWith(c, "the client closed the connection");
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                closeWith(c, std::string("the connection failed (") + strerror(errno) + ")");
            return;
        }
        takeLines(c, buf, (size_t)n);
        if ((size_t)n < buffer.size()) return;
    }
}

void serverLoop::takeLines(Conn& c, const char* data, size_t size) {
    if (c.skipping && size > 0) {
        const char* end = static_cast<const char*>(memchr(data, '\n', size));
        if (!end) return;
        c.skipping = false;
        c.plainLine = false;
        onDroppedLine(c);
        size -= (size_t)(end + 1 - data);
        data = end + 1;
    }
    if (size > 0) c.in.append(data, size);
    size_t start = 0;
    while (!c.closing && !c.waiting) {
        if (c.streaming) {
            const size_t nl = c.in.find('\n', start);
            const size_t end = nl == std::string::npos ? c.in.size() : nl;
            if (end > start) {
                heard(c);
                onStreamBytes(c, c.in.data() + start, end - start);
                start = end;
                continue;  // held meanwhile, the line end waits
            }
            if (nl == std::string::npos) break;
            start = nl + 1;
            c.streaming = false;
            onStreamEnd(c);
            continue;
        }
        const size_t nl = c.in.find('\n', std::max(start, c.scanned));
        if (nl == std::string::npos) {
            if (offerStream(c, start, c.in.size() - start)) continue;
            break;
        }
        if (offerStream(c, start, nl - start)) continue;
        c.plainLine = false;
        size_t end = nl;
        if (end > start && c.in[end - 1] == '\r') --end;
        const size_t next = nl + 1;
        if (end - start > lineLimitOf(c)) {
            longLine(c, start, end - start);
            if (c.skipping) {
                c.skipping = false;
                onDroppedLine(c);
            }
        } else {
            const std::string line = c.in.substr(start, end - start);
            if (c.loggedIn) c.lastHeard = now();
            onLine(c, line);
        }
        start = next;
    }
    c.in.erase(0, start);
    if (c.waiting) {
        // The rest waits for the job; it is searched again then.
        c.scanned = 0;
        return;
    }
    c.scanned = c.in.size();
    if (!c.closing && c.in.size() > lineLimitOf(c)) {
        longLine(c, 0, c.in.size());
        c.in.clear();
        c.scanned = 0;
    }
    // A buffer that once held a long line gives its room back.
    if (c.in.capacity() > 65536 && c.in.size() < 4096) c.in.shrink_to_fit();
}

// The line at start (length bytes of it in), when it is long enough, is
// offered as a stream; true when it is one (start moved to where its
// stream begins).
bool serverLoop::offerStream(Conn& c, size_t& start, size_t length) {
    if (!c.loggedIn || c.plainLine || length < StreamHead) return false;
    const size_t at = std::min(streamStart(c, c.in.substr(start, StreamHead)), StreamHead);
    if (at == 0) {
        c.plainLine = true;
        return false;
    }
    c.streaming = true;
    start += at;
    return true;
}

void serverLoop::longLine(Conn& c, size_t start, size_t length) {
    const std::string head = c.in.substr(start, std::min<size_t>(length, 64));
    if (onLongLine(c, head))
        c.skipping = true;
    else
        closeWith(c, "a line longer than " + std::to_string(lineLimitOf(c)) + " bytes");
}

void serverLoop::sendQueued(Conn& c) {
    if (!serverSockets::sendQueued(c.fd, c.out)) closeWith(c, "the connection failed while sending");
}

void serverLoop::sendBytes(Conn& c, const std::string& bytes) {
    if (c.closing) return;
    c.out += bytes;
    const size_t limit = c.loggedIn ? backlogLimit() : ShortBacklog;
    if (c.out.size() > limit) {
        // A client that does not read is let go.
        closeWith(c, "more than " + std::to_string(limit) + " bytes waited for it unread");
        return;
    }
    sendQueued(c);
}

void serverLoop::hold(Conn& c) { c.waiting = true; }

void serverLoop::resume(Conn& c) {
    if (!c.waiting) return;
    c.waiting = false;
    // What came meanwhile.
    takeLines(c, nullptr, 0);
}

void serverLoop::setLoggedIn(Conn& c, bool in) {
    c.loggedIn = in;
    c.since = c.lastHeard = now();
}

void serverLoop::heard(Conn& c) { c.lastHeard = now(); }

void serverLoop::closeWith(Conn& c, const std::string& reason) {
    if (!c.closing) c.closeReason = reason;
    c.closing = true;
}

void serverLoop::closeNow(Conn& c) {
    onClose(c);
    // Its last line, if the kernel takes it now.
    serverSockets::sendQueued(c.fd, c.out);
    ::close(c.fd);
    auto count = hostConns.find(c.peer.s_addr);
    if (count != hostConns.end() && --count->second <= 0) hostConns.erase(count);
    conns.erase(c.serial);
}

void serverLoop::closeConnections() {
    std::vector<Conn*> gone;
    for (auto& [serial, c] : conns)
        if (c->closing) gone.push_back(c.get());
    // A connection's close may end others (never erase them: they are
    // only marked).
    for (Conn* c : gone) closeNow(*c);
}

// Connections past the login deadline, and sessions silent too long.
void serverLoop::closeOverdue() {
    const double t = now();
    if (t < nextDeadlineCheck) return;
    nextDeadlineCheck = t + 0.25;
    for (auto& [serial, c] : conns) {
        if (c->closing) continue;
        if (!c->loggedIn && t - c->since > common.loginDeadline) {
            ++overdue;
            closeWith(*c, "no login within " + std::to_string((int)common.loginDeadline) + " s");
        } else if (c->loggedIn && common.silence > 0 && t - c->lastHeard > common.silence) {
            log("a session from " + c->host + " fell silent for " + std::to_string((int)common.silence) +
                " s; closing");
            closeWith(*c, "silent for " + std::to_string((int)common.silence) + " s");
        }
    }
    // Said once per round, however many there were.
    if (overdue)
        log("closed " + std::to_string(overdue) + " connection(s) that did not log in within " +
            std::to_string((int)common.loginDeadline) + " s");
    for (const auto& [host, n] : evicted)
        log("closed " + std::to_string(n) + " connection(s) from " + host +
            " that had not logged in, to make room for new ones");
    if (refused) log("refused " + std::to_string(refused) + " connection(s): no room");
    overdue = refused = 0;
    evicted.clear();
}

// ---------------------------------------------------------------------------
// Logins

serverLoop::LoginGate serverLoop::loginGate(const Conn& c, const std::string& name) {
    if (failures.blocked(name, c.host, now())) return LoginGate::TooManyFailures;
    if (logins.count(c.host, now()) >= common.hostLogins) return LoginGate::TooManyLogins;
    return LoginGate::Open;
}

void serverLoop::loginFailed(const Conn& c, const std::string& name) { failures.noteFailure(name, c.host, now()); }

void serverLoop::loginSucceeded(const Conn& c) { logins.note(c.host, common.hostLogins, now()); }

void serverLoop::checkPassword(Conn& c, const std::string& password, const std::string& hash,
                               std::function<void(Conn&, bool)> done) {
    c.waiting = true;
    passwordJobs[passwords.check(c.host, password, hash)] = {
        c.serial, [done](Conn& c, const passwordWorker::Result& r) { done(c, r.ok); }};
}

void serverLoop::makePasswordHash(Conn& c, const std::string& password,
                                  std::function<void(Conn&, const std::string&)> done) {
    c.waiting = true;
    passwordJobs[passwords.make(c.host, password)] = {
        c.serial, [done](Conn& c, const passwordWorker::Result& r) { done(c, r.hash); }};
}

void serverLoop::finishPasswordJobs() {
    for (const passwordWorker::Result& r : passwords.take()) {
        auto job = passwordJobs.find(r.ticket);
        if (job == passwordJobs.end()) continue;
        const PasswordJob j = std::move(job->second);
        passwordJobs.erase(job);
        Conn* c = connection(j.serial);
        if (!c || c->closing) continue;  // gone meanwhile
        c->waiting = false;
        j.done(*c, r);
        // The lines that came meanwhile.
        takeLines(*c, nullptr, 0);
    }
}

// ---------------------------------------------------------------------------
// Datagrams

void serverLoop::readDatagrams() {
    for (int i = 0; i < kDatagramsPerStep; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(udp, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        onDatagram(buffer.data(), (int)n, from);
    }
}
