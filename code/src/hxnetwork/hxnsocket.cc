/*
 * Runs one non-blocking IPv4 socket, stream or datagram, toward a single server address. init()
 * makes the handle and setAddress() resolves the target; for datagrams either order works, as both
 * end in connectDatagram(). For streams, beginConnect() starts the connect and isConnected() polls
 * for its outcome. Stream bytes the kernel did not take wait in pending under sendMutex, and
 * flushLocked() sends them ahead of newer data. Reads go through receive() into one shared buffer,
 * and endOfStream is set by close(), a failed connect or a stream read of 0 bytes.
 */
#include "hxnsocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "kernel/ntypes.h"

namespace {

// How long isConnected and debug wait for the socket: 0 s 100 us.
const timespec kPollWait = {0, 100 * 1000};

// POSIX allows the two codes to differ, so both are tested.
bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

// Copies at most size-1 characters and terminates.
void copyText(char* dst, size_t size, const std::string& src) {
    // size must be at least 1. With the 64-byte host and port fields, text beyond 63 characters is
    // cut.
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace

hxnSocket::hxnSocket() : hxnSocket("hxnSocket", "hxnsocket", 1) {}

hxnSocket::hxnSocket(const char* cls, const char* source, int type_)
    : className(cls), sourceName(source), type(type_), buffer(new char[BufferSize]) {
    memset(&serverAddress, 0, sizeof(serverAddress));
    hostText[0] = '\0';
    portText[0] = '\0';
}

hxnSocket::~hxnSocket() {
    close();
    delete[] buffer;
}

void hxnSocket::warn(int line, const std::string& what) {
    n_warn_at(sourceName.c_str(), line, (className + "::" + what).c_str());
}

void hxnSocket::setType(const char* t) { type = (t && strcmp(t, "TCP") == 0) ? 1 : 2; }

bool hxnSocket::init() {
    // Drops an earlier socket and its unsent bytes. close() sets endOfStream, so the reset has to
    // come after it.
    close();
    endOfStream = false;
    handle = socket(AF_INET, (type == 1 ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        warn(__LINE__, "init(): could not create socket!");
        return false;
    }
    int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) {
        warn(__LINE__, "init(): could not set socket to non-blocking!");
        ::close(handle);
        handle = -1;
        return false;
    }
    // Covers an address that was set before the socket existed; setAddress() covers the opposite
    // order.
    connectDatagram();
    return true;
}

bool hxnSocket::setAddress(const char* address) {
    std::string text = address ? address : "";
    if (text.size() > 127) text.resize(127);
    std::string host, port;
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        host = "localhost";
        port = text;
    } else {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    copyText(hostText, sizeof(hostText), host);
    copyText(portText, sizeof(portText), port);
    if (hostText[0] == '\0') {
        warn(__LINE__, "setAddress(): hostname broken (before ':')");
        return false;
    }
    if (portText[0] == '\0') {
        warn(__LINE__, "setAddress(): portname broken or no portname");
        return false;
    }
    // The port is the text's leading decimal number (0 when there is none).
    long number = 0;
    // Checking the range at each digit keeps number at 655359 or below, so a long run of digits
    // cannot overflow it. Parsing stops at the first other character: "7000x" gives 7000.
    for (const char* p = portText; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        if (number > 65535) {
            warn(__LINE__, "setAddress(): portname broken or no portname");
            return false;
        }
    }
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = type == 1 ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The lookup may wait on a name server. No service name is passed because the port was parsed
    // above and is filled in by hand below.
    if (getaddrinfo(hostText, nullptr, &hints, &found) != 0 || !found) {
        if (found) freeaddrinfo(found);
        warn(__LINE__, "setAddress(): unknown host!");
        return false;
    }
    sockaddr_in a;
    memcpy(&a, found->ai_addr, sizeof(a));
    freeaddrinfo(found);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)number);
    // Reached only when every check has passed: a failed call keeps the earlier address and port
    // number, although hostText and portText may already hold the new text.
    serverAddress = a;
    portNumber = (uint16_t)number;
    haveAddress = true;
    connectDatagram();
    return true;
}

void hxnSocket::connectDatagram() {
    // A connected datagram socket hears only the server.
    if (type != 2 || handle < 0 || !haveAddress) return;
    if (connect(handle, reinterpret_cast<const sockaddr*>(&serverAddress), sizeof(serverAddress)) != 0)
        n_printf("%s::setAddress(): could not connect datagram socket -  %i\n", className.c_str(), errno);
}

void hxnSocket::beginConnect() {
    n_printf("%s::beginConnect()  1\n", className.c_str());
    int rc = connect(handle, reinterpret_cast<const sockaddr*>(&serverAddress), sizeof(serverAddress));
    n_printf("%s::beginConnect()  2\n", className.c_str());
    // EINPROGRESS is the usual answer of a non-blocking connect, whose outcome isConnected() finds
    // out later.
    if (rc != 0 && errno != EINPROGRESS && !wouldBlock(errno)) {
        n_printf("%s::beginConnect(): error -  %i\n", className.c_str(), errno);
        endOfStream = true;
    }
}

bool hxnSocket::isConnected() {
    if (type != 1 || handle < 0) return false;
    pollfd p = {handle, POLLOUT, 0};
    int rc = ppoll(&p, 1, &kPollWait, nullptr);
    if (rc < 0) {
        n_printf("%s::isConnected(): select(writeable) error -  %i\n", className.c_str(), errno);
        return false;
    }
    // A timeout means the socket is not writable yet. That counts as not connected but does not
    // set endOfStream, so the caller can poll again.
    if (rc == 0 || !(p.revents & (POLLOUT | POLLERR | POLLHUP))) return false;
    if (endOfStream) return false;
    // Writable also means "the connect failed" on Linux: ask the socket.
    int err = 0;
    socklen_t len = sizeof(err);
    // Reading SO_ERROR also clears it, so a failure is remembered in endOfStream for later polls.
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0 || !(p.revents & POLLOUT)) {
        n_printf("%s::isConnected(): connect failed -  %i\n", className.c_str(), err);
        endOfStream = true;
        return false;
    }
    p = {handle, POLLIN, 0};
    if (ppoll(&p, 1, &kPollWait, nullptr) < 0) {
        n_printf("%s::isConnected(): select(readable) error -  %i\n", className.c_str(), errno);
        return false;
    }
    flush();
    return true;
}

int hxnSocket::flushLocked() {
    while (!pending.empty()) {
        // The caller holds sendMutex. Only what the kernel took is erased from the front, so order
        // survives a partial send: if it takes 600 of 1000 bytes, the last 400 stay.
        ssize_t n = ::send(handle, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // Still connecting, or the kernel is full: later.
            if (wouldBlock(errno) || errno == EINTR || errno == ENOTCONN) return 0;
            // The leftovers belong to a connection that has failed, so they are dropped rather
            // than retried.
            pending.clear();
            return -1;
        }
        pending.erase(0, (size_t)n);
    }
    return 1;
}

bool hxnSocket::flush() {
    std::lock_guard<std::mutex> l(sendMutex);
    if (handle < 0) return pending.empty();
    return flushLocked() == 1;
}

int hxnSocket::getPendingBytes() {
    std::lock_guard<std::mutex> l(sendMutex);
    return (int)pending.size();
}

bool hxnSocket::sendMsg(const char* data, int length) {
    std::lock_guard<std::mutex> l(sendMutex);
    if (handle < 0 || length < 0 || (length > 0 && !data)) {
        warn(__LINE__, "sendMsg(): error sending");
        return false;
    }
    if (type == 1) {
        // Whatever an earlier send left goes first; the rest of this one
        // waits behind it.
        if (!pending.empty() && flushLocked() < 0) {
            warn(__LINE__, "sendMsg(): error sending");
            return false;
        }
        // Older bytes are still waiting, and sending now would let this message overtake them, so
        // it queues behind them.
        if (!pending.empty()) {
            // A message over the limit is refused whole, so no part of it enters the stream.
            if ((int)pending.size() + length > MaxPending) {
                warn(__LINE__, "sendMsg(): error sending");
                return false;
            }
            pending.append(data, (size_t)length);
            return true;
        }
        ssize_t n = ::send(handle, data, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (!wouldBlock(errno) && errno != EINTR) {
                warn(__LINE__, "sendMsg(): error sending");
                return false;
            }
            n = 0;
        }
        // The bytes already taken cannot be recalled, so a partial send counts as success and the
        // tail is queued. pending is empty at this point, so assign loses nothing: 300 taken of
        // 500 leaves 200.
        if (n < length) pending.assign(data + n, (size_t)(length - n));
        return true;
    }
    ssize_t n = haveAddress ? ::send(handle, data, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT) : -1;
    // Datagrams are not queued, so a full kernel buffer counts as a failure here, unlike on a
    // stream.
    if (n != length) {
        warn(__LINE__, "sendMsg(): error sending");
        return false;
    }
    return true;
}

bool hxnSocket::sendMsg(const std::string& s) { return sendMsg(s.data(), (int)s.size()); }

bool hxnSocket::fromServer(const sockaddr_in& from) const {
    // Both sides hold port and address in network byte order, so they compare without conversion.
    return from.sin_family == AF_INET && from.sin_port == serverAddress.sin_port &&
           from.sin_addr.s_addr == serverAddress.sin_addr.s_addr;
}

int hxnSocket::receive(const char* receiveName) {
    if (handle < 0) return -1;
    // Each stranger's datagram uses up one round. After 64 of them the call gives up with -1, so a
    // flood cannot hold the caller.
    for (int guard = 0; guard < 64; ++guard) {
        sockaddr_in from;
        socklen_t fromLen = sizeof(from);
        memset(&from, 0, sizeof(from));
        ssize_t n = recvfrom(handle, buffer, BufferSize, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            int e = errno;
            // Every error returns -1, but these codes are not printed. EAGAIN only means that
            // nothing is waiting, and a connected datagram socket can report ECONNREFUSED for an
            // earlier send.
            if (!wouldBlock(e) && e != EINVAL && e != ECONNRESET && e != ECONNREFUSED && e != EINTR)
                n_printf("%s::%s(): error recieving  -  %i\n", className.c_str(), receiveName, e);
            return -1;
        }
        // A datagram from anyone but the server is dropped.
        if (type == 2 && haveAddress && fromLen >= sizeof(sockaddr_in) && !fromServer(from)) continue;
        return (int)n;
    }
    return -1;
}

bool hxnSocket::recvMsg(char*& data, int& length) {
    data = nullptr;
    length = 0;
    if (type == 1 && handle >= 0) flush();
    int n = receive("recvMsg");
    if (n < 0) return false;
    // Zero bytes on a stream mean that the peer has finished sending. On a datagram socket they
    // are an empty datagram, which is returned as a success of length 0.
    if (n == 0 && type == 1) {
        endOfStream = true;
        return false;
    }
    data = buffer;
    length = n;
    return true;
}

void hxnSocket::clear() {
    // Bounded: a peer that keeps sending cannot hold the caller.
    for (int i = 0; i < 10000; ++i) {
        int n = receive("clear");
        if (n <= 0) {
            if (n == 0 && type == 1) endOfStream = true;
            return;
        }
    }
}

void hxnSocket::close() {
    // The lock keeps the handle from being closed while another thread is inside a send.
    std::lock_guard<std::mutex> l(sendMutex);
    if (handle >= 0) {
        shutdown(handle, SHUT_RDWR);
        ::close(handle);
    }
    handle = -1;
    endOfStream = true;
    pending.clear();
}

bool hxnSocket::bindToPort(int port) {
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    // INADDR_ANY accepts traffic on every local interface, and port 0 lets the system choose a
    // free port.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons((uint16_t)port);
    if (handle < 0 || bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        n_printf("nIpcClient(): error binding socket -  %i\n", handle < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

void hxnSocket::debug() {
    if (handle < 0) {
        n_printf("%s::debug(): select() error -  %i\n", className.c_str(), EBADF);
        return;
    }
    pollfd p = {handle, POLLOUT, 0};
    // rc is 1 when the socket is writable or has an error or hangup to report, and 0 when the 100
    // us pass first.
    int rc = ppoll(&p, 1, &kPollWait, nullptr);
    if (rc < 0)
        n_printf("%s::debug(): select() error -  %i\n", className.c_str(), errno);
    else
        n_printf("%s::debug(): select() returned:  %i\n", className.c_str(), rc);
}
