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
const int kDatagramsPerStep = 512;
// Datagrams read after a connection's share (between shares).
const int kDatagramsPerShare = 64;
// A connection may send this many seconds' worth of lines at once.
const double kBurstSeconds = 10.0;
// Hosts and kinds of refusal named in the log per summing period, and hosts
// named in each line of closes; what comes from more is summed without
// their names, so that a peer with many addresses cannot fill the log.
const size_t kRefusalKinds = 16;
const size_t kHostsNamed = 8;
// The log's sums are said at most this often (seconds).
const double kSumPeriod = 1.0;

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
      budget((size_t)std::max(1, options.connectionMemory) << 20),
      buffer(65536) {}

serverLoop::~serverLoop() {
    for (auto& [serial, c] : conns) ::close(c->fd);
    if (tcp >= 0) ::close(tcp);
    if (udp >= 0) ::close(udp);
    if (wake >= 0) ::close(wake);
}

// Whatever reaches the log is one line: a peer's text that was not shown()
// cannot begin a line of its own.
void serverLoop::log(const std::string& text) const {
    if (common.quiet) return;
    std::string line;
    line.reserve(std::min(text.size(), LogLineLimit) + 8);
    for (unsigned char ch : text) {
        if (line.size() >= LogLineLimit) {
            line += "...";
            break;
        }
        if (ch < 0x20 || ch == 0x7f) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\x%02x", ch);
            line += esc;
        } else {
            line += (char)ch;
        }
    }
    fprintf(stderr, "%s: %s\n", program, line.c_str());
}

std::string serverLoop::shown(const std::string& peerText, size_t max) {
    std::string out;
    size_t i = 0;
    for (; i < peerText.size() && out.size() < max; ++i) {
        const unsigned char ch = (unsigned char)peerText[i];
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch < 0x20 || ch == 0x7f) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\x%02x", ch);
            out += esc;
        } else {
            out += (char)ch;
        }
    }
    if (i < peerText.size()) {
        // Not inside a UTF-8 character: its continuation bytes go too.
        while (!out.empty() && ((unsigned char)out.back() & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && ((unsigned char)out.back() & 0xC0) == 0xC0) out.pop_back();
        out += "... (" + std::to_string(peerText.size()) + " bytes)";
    }
    return out;
}

void serverLoop::logRefusal(const std::string& host, const std::string& kind, const std::string& text) {
    auto it = refusals.find({host, kind});
    if (it != refusals.end()) {
        ++it->second;
        return;
    }
    if (refusals.size() >= kRefusalKinds) {
        ++refusalsUnsaid;
        return;
    }
    refusals[{host, kind}] = 0;
    log(text);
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
    // What the server said last.
    sendAnswers();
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
    double t = now();
    // Seconds until a connection held back by its rate may send again, and
    // whether one has whole lines waiting for its share now.
    double untilAllowed = std::numeric_limits<double>::infinity();
    bool ready = false;
    const double rate = std::max(1, common.lineRate);
    for (auto& [serial, c] : conns) {
        short events = c->out.empty() ? 0 : POLLOUT;
        // One waiting for a password job reads nothing meanwhile (its peer
        // waits for the answer, or the kernel holds what it sends), nor
        // one that has sent its lines too fast, nor one that leaves its
        // answers unread.
        if (!c->waiting && c->out.size() < ShortBacklog) {
            const double allowed = allowanceOf(*c, t);
            if (allowed < 1.0)
                untilAllowed = std::min(untilAllowed, (1.0 - allowed) / rate);
            else if (c->pending)
                ready = true;
            else if (!c->ended)
                events |= POLLIN;
        }
        fds.push_back({c->fd, events, 0});
        polled.push_back(serial);
    }
    int wait = timeoutMs;
    const double untilDue = std::min(untilTimer(), untilAllowed);
    if (untilDue * 1000.0 < wait) wait = untilDue <= 0 ? 0 : (int)std::ceil(untilDue * 1000.0);
    if (ready) wait = 0;
    const int n = poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) return;
    const int moves = clockMoves.exchange(0);
    if (moves > 0) advanceClock(moves * common.testClock);
    t = now();
    if (n > 0) {
        if (fds[2].revents) {
            uint64_t v;
            ssize_t r = read(wake, &v, sizeof(v));
            (void)r;
        }
        if (fds[1].revents & POLLIN) readDatagrams(kDatagramsPerStep);
        if (fds[3].revents & POLLIN) finishPasswordJobs();
        if (fds[4].revents & POLLIN) onWorkDone();
        if (fds[0].revents & POLLIN) acceptConnections();
    }
    // Every connection in turn, its share; the datagrams that came
    // meanwhile after each share that took lines.
    for (size_t i = first; i < fds.size(); ++i) {
        Conn* c = connection(polled[i - first]);
        if (!c || c->closing) continue;
        const short revents = n > 0 ? fds[i].revents : 0;
        if (revents & POLLOUT) sendQueued(*c);
        if (c->waiting) {
            if (revents & (POLLHUP | POLLERR)) closeWith(*c, "the client hung up");
            continue;
        }
        // Gone altogether while held back: what it sent is not waited for
        // (poll would say so again and again meanwhile).
        const bool heldBack = !(fds[i].events & POLLIN) && !c->pending;
        if ((revents & POLLERR) || ((revents & POLLHUP) && heldBack)) {
            closeWith(*c, "the client hung up");
            continue;
        }
        if (share(*c, (revents & (POLLIN | POLLHUP)) != 0, t) > 0) readDatagrams(kDatagramsPerShare);
    }
    closeOverdue();
    afterStep();
    sendAnswers();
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
        c->since = c->lastHeard = c->allowanceAt = now();
        c->allowance = std::max(1, common.lineRate) * kBurstSeconds;
        ++hostConns[c->peer.s_addr];
        account(*c);
        conns[c->serial] = std::move(c);
    }
}

// Room for one more connection from host.  A host at its limit gives up
// its oldest connection that has not logged in; the server at its own
// takes it from the host that holds the most such connections (the new
// one's own host among equals, then the one whose oldest is oldest), so
// hosts that open connections without pause never push out another
// host's young one.  False when there is none such.
bool serverLoop::makeRoomFor(uint32_t host) {
    auto count = hostConns.find(host);
    const bool hostFull = count != hostConns.end() && count->second >= common.hostConnections;
    if (!hostFull && (int)conns.size() < common.maxConnections) return true;
    struct Holder {
        int count = 0;
        Conn* oldest = nullptr;
    };
    std::map<uint32_t, Holder> holders;
    for (auto& [serial, c] : conns) {
        if (c->loggedIn || c->waiting || c->closing || (hostFull && c->peer.s_addr != host)) continue;
        Holder& h = holders[c->peer.s_addr];
        if (!h.oldest) h.oldest = c.get();
        ++h.count;
    }
    const Holder* most = nullptr;
    uint32_t mostHost = 0;
    for (const auto& [h, holder] : holders) {
        const bool better = !most || holder.count > most->count ||
                            (holder.count == most->count && mostHost != host &&
                             (h == host || holder.oldest->serial < most->oldest->serial));
        if (better) {
            most = &holder;
            mostHost = h;
        }
    }
    if (!most) return false;
    ++evicted[most->oldest->host];
    most->oldest->closeReason = "given up to make room for a new connection";
    closeNow(*most->oldest);
    return true;
}

// What c may send now: its allowance grows by lineRate lines a second, up
// to ten seconds' worth.
double serverLoop::allowanceOf(Conn& c, double t) const {
    const double rate = std::max(1, common.lineRate);
    if (t > c.allowanceAt) {
        c.allowance = std::min(rate * kBurstSeconds, c.allowance + (t - c.allowanceAt) * rate);
        c.allowanceAt = t;
    }
    return c.allowance;
}

// c's share of this step: up to LinesPerShare lines, as many as its
// allowance holds, while few of its answers wait unsent; read from the
// socket (once, up to the buffer's size) only when no whole line waits.
// The lines taken.
int serverLoop::share(Conn& c, bool readable, double t) {
    if (c.closing || c.waiting) return 0;
    int most = 0;
    if (c.out.size() < ShortBacklog) most = (int)std::min<double>(LinesPerShare, std::floor(allowanceOf(c, t)));
    int taken = 0;
    if (c.pending && most > 0) taken += takeLines(c, most);
    if (!c.pending && readable && !c.ended && most > taken && !c.closing && !c.waiting) {
        readSome(c);
        if (!c.closing) taken += takeLines(c, most - taken);
    }
    c.allowance -= taken;
    // One that has gone is not waited for: what it sent within its
    // allowance is answered, the rest dropped.
    if (c.ended && !c.closing && !c.waiting && (!c.pending || c.allowance < 1.0))
        closeWith(c, "the client closed the connection");
    account(c);
    return taken;
}

void serverLoop::readSome(Conn& c) {
    char* buf = buffer.data();
    ssize_t n = recv(c.fd, buf, buffer.size(), 0);
    if (n == 0) {
        c.ended = true;
        return;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            closeWith(c, std::string("the connection failed (") + strerror(errno) + ")");
        return;
    }
    const char* data = buf;
    size_t size = (size_t)n;
    if (c.skipping) {
        const char* end = static_cast<const char*>(memchr(data, '\n', size));
        if (!end) return;
        c.skipping = false;
        c.plainLine = false;
        onDroppedLine(c);
        size -= (size_t)(end + 1 - data);
        data = end + 1;
    }
    c.in.append(data, size);
    account(c);
    keepWithinBudget();
}

// Takes whole lines from c.in, at most most of them; how many.
int serverLoop::takeLines(Conn& c, int most) {
    size_t start = 0;
    int taken = 0;
    c.pending = false;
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
            // A streamed line counts as one.
            ++taken;
            onStreamEnd(c);
            continue;
        }
        const size_t nl = c.in.find('\n', std::max(start, c.scanned));
        if (nl == std::string::npos) {
            if (offerStream(c, start, c.in.size() - start)) continue;
            break;
        }
        if (taken >= most) {
            c.pending = true;
            break;
        }
        if (offerStream(c, start, nl - start)) continue;
        c.plainLine = false;
        ++taken;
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
    if (c.pending || c.waiting || c.closing) {
        // Searched again when its turn comes (a password job's end sets
        // pending).
        c.scanned = 0;
    } else {
        c.scanned = c.in.size();
        if (c.in.size() > lineLimitOf(c)) {
            longLine(c, 0, c.in.size());
            c.in.clear();
            c.scanned = 0;
        }
    }
    // A buffer that once held a long line gives its room back.
    if (c.in.capacity() > 65536 && c.in.size() < 4096) c.in.shrink_to_fit();
    return taken;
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
    if (c.out.capacity() > ShortBacklog && c.out.size() < 4096) c.out.shrink_to_fit();
    account(c);
}

// The end of a step: what each connection's answers came to, in one write.
void serverLoop::sendAnswers() {
    for (auto& [serial, c] : conns)
        if (!c->out.empty() && !c->closing) sendQueued(*c);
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
    account(c);
    keepWithinBudget();
}

void serverLoop::account(Conn& c) {
    const size_t now = c.in.capacity() + c.out.capacity();
    held = held - c.held + now;
    c.held = now;
}

// Past the budget, the connections that hold the most are closed (what
// they hold goes when they do, at the end of the step) until those left
// are within it.
void serverLoop::keepWithinBudget() {
    if (held <= budget) return;
    size_t live = 0;
    for (const auto& [serial, c] : conns)
        if (!c->closing) live += c->held;
    while (live > budget) {
        Conn* most = nullptr;
        for (const auto& [serial, c] : conns)
            if (!c->closing && (!most || c->held > most->held)) most = c.get();
        if (!most) return;
        closeWith(*most, "it held the most when all connections passed " + std::to_string(common.connectionMemory) +
                             " MiB");
        live -= most->held;
        ++overBudget[most->host];
    }
}

void serverLoop::hold(Conn& c) { c.waiting = true; }

void serverLoop::resume(Conn& c) {
    if (!c.waiting) return;
    c.waiting = false;
    // What came meanwhile, in its share.
    c.pending = true;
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
    held -= c.held;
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

// Connections past the login deadline, and sessions silent too long; then
// the round's log lines.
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
    endRound();
}

namespace {
// Closes by host, said for the kHostsNamed hosts with most (then by name)
// and the rest in one line: what(n) + " from " + host + why.
void logCloses(const std::map<std::string, int>& byHost, const std::string& why,
               const std::function<void(const std::string&)>& log) {
    std::vector<std::pair<int, std::string>> hosts;
    for (const auto& [host, n] : byHost) hosts.push_back({-n, host});
    std::sort(hosts.begin(), hosts.end());
    long rest = 0;
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (i < kHostsNamed)
            log("closed " + std::to_string(-hosts[i].first) + " connection(s) from " + hosts[i].second + why);
        else rest -= hosts[i].first;
    }
    if (hosts.size() > kHostsNamed)
        log("closed " + std::to_string(rest) + " connection(s) from " + std::to_string(hosts.size() - kHostsNamed) +
            " other host(s)" + why);
}
}  // namespace

// Said once per period, however many there were.
void serverLoop::endRound() {
    const double t = now();
    if (t < nextSums) return;
    nextSums = t + kSumPeriod;
    const auto say = [this](const std::string& line) { log(line); };
    if (overdue)
        log("closed " + std::to_string(overdue) + " connection(s) that did not log in within " +
            std::to_string((int)common.loginDeadline) + " s");
    logCloses(evicted, " that had not logged in, to make room for new ones", say);
    if (refused) log("refused " + std::to_string(refused) + " connection(s): no room");
    logCloses(overBudget,
              " holding the most, to keep within " + std::to_string(common.connectionMemory) + " MiB for all connections",
              say);
    for (const auto& [key, n] : refusals)
        if (n > 0) log("... and " + std::to_string(n) + " more from " + key.first + ": " + key.second);
    if (refusalsUnsaid) log("... and " + std::to_string(refusalsUnsaid) + " more refusals from other hosts");
    overdue = refused = refusalsUnsaid = 0;
    evicted.clear();
    overBudget.clear();
    refusals.clear();
}

// ---------------------------------------------------------------------------
// Logins

serverLoop::LoginGate serverLoop::loginGate(const Conn& c, const std::string& name) {
    if (failures.blocked(name, c.host, now())) return LoginGate::TooManyFailures;
    auto beingChecked = checking.find(c.host);
    const int inCheck = beingChecked == checking.end() ? 0 : beingChecked->second;
    if (logins.count(c.host, now()) + inCheck >= common.hostLogins) return LoginGate::TooManyLogins;
    return LoginGate::Open;
}

void serverLoop::loginFailed(const Conn& c, const std::string& name) { failures.noteFailure(name, c.host, now()); }

void serverLoop::loginSucceeded(const Conn& c) { logins.note(c.host, common.hostLogins, now()); }

void serverLoop::checkPassword(Conn& c, const std::string& password, const std::string& hash,
                               std::function<void(Conn&, bool)> done) {
    c.waiting = true;
    ++checking[c.host];
    passwordJobs[passwords.check(c.host, password, hash)] = {
        c.serial, c.host, true, [done](Conn& c, const passwordWorker::Result& r) { done(c, r.ok); }};
}

void serverLoop::makePasswordHash(Conn& c, const std::string& password,
                                  std::function<void(Conn&, const std::string&)> done) {
    c.waiting = true;
    passwordJobs[passwords.make(c.host, password)] = {
        c.serial, c.host, false, [done](Conn& c, const passwordWorker::Result& r) { done(c, r.hash); }};
}

void serverLoop::finishPasswordJobs() {
    for (const passwordWorker::Result& r : passwords.take()) {
        auto job = passwordJobs.find(r.ticket);
        if (job == passwordJobs.end()) continue;
        const PasswordJob j = std::move(job->second);
        passwordJobs.erase(job);
        if (j.login) {
            // Counted until here, whether its connection is still there or not.
            auto count = checking.find(j.host);
            if (count != checking.end() && --count->second <= 0) checking.erase(count);
        }
        Conn* c = connection(j.serial);
        if (!c || c->closing) continue;  // gone meanwhile
        c->waiting = false;
        j.done(*c, r);
        // The lines that came meanwhile, in its share.
        c->pending = true;
    }
}

// ---------------------------------------------------------------------------
// Datagrams

int serverLoop::readDatagrams(int most) {
    int read = 0;
    for (; read < most; ++read) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(udp, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        onDatagram(buffer.data(), (int)n, from);
    }
    return read;
}
