/*
 * Opens a server's TCP listener and UDP socket on one port number, records that number in a file,
 * sends queued bytes and works the eventfd that wakes a poll. Nothing is kept between calls:
 * descriptors, buffers and error texts belong to the caller.
 */
#include "serversockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool serverSockets::openTcpUdp(const std::string& address, int port, int& tcp, int& udp, int& boundPort,
                               std::string& why) {
    tcp = udp = -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        why = "not an IPv4 address: " + address;
        return false;
    }
    // Further rounds happen only with port 0. If the system gives TCP port 40001 and UDP 40001 is
    // taken, both sockets are closed and the next round asks for another port.
    for (int attempt = 0; attempt < 50; ++attempt) {
        tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        a.sin_port = htons((uint16_t)port);
        if (bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(tcp, 512) != 0) {
            why = "cannot listen on " + address + ":" + std::to_string(port) + ": " + strerror(errno);
            ::close(tcp);
            ::close(udp);
            tcp = udp = -1;
            return false;
        }
        socklen_t len = sizeof(a);
        // Reads back the port the system chose, so that a now holds the number UDP must bind.
        getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
        if (bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) break;
        // Kept before close() can overwrite errno.
        const int e = errno;
        ::close(tcp);
        ::close(udp);
        tcp = udp = -1;
        if (port != 0) {
            why = "cannot bind UDP port " + std::to_string(port) + ": " + strerror(e);
            return false;
        }
        a.sin_port = 0;
    }
    if (tcp < 0) {
        why = "no free port for both TCP and UDP";
        return false;
    }
    boundPort = ntohs(a.sin_port);
    setNonBlocking(tcp);
    setNonBlocking(udp);
    return true;
}

bool serverSockets::writePortFile(const std::string& file, int port, std::string& why) {
    // Written beside the target and then renamed, so a reader waiting for the file never sees it
    // half written.
    const std::string tmp = file + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    bool ok = f != nullptr && fprintf(f, "%d\n", port) >= 0;
    if (f && fclose(f) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
        if (f) unlink(tmp.c_str());
        why = "cannot write " + file;
        return false;
    }
    return true;
}

bool serverSockets::sendQueued(int fd, std::string& out) {
    while (!out.empty()) {
        ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer or an interruption is no failure: the unsent bytes stay in out for
        // a later call.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        out.erase(0, (size_t)n);
    }
    return true;
}

void serverSockets::wake(int wakeFd) {
    if (wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t r = write(wakeFd, &one, sizeof(one));
    (void)r;
}

void serverSockets::drainWake(int wakeFd) {
    uint64_t n;
    // A read sets the eventfd back to zero, so the next one fails with EAGAIN and ends the loop; a
    // blocking descriptor would hang here.
    while (wakeFd >= 0 && read(wakeFd, &n, sizeof(n)) > 0) {
    }
}
