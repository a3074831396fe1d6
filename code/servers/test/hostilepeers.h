#ifndef SERVERS_HOSTILEPEERS_H
#define SERVERS_HOSTILEPEERS_H
// For tests of our servers against peers that do not mean well: raw TCP
// connections from a loopback address of the attacker's own (any
// 127.x.y.z reaches the server on 127.0.0.1, and the server sees another
// host), a check that the server has closed one, and the memory of a
// process.
//
//   hostile::Connections idle;
//   idle.open(600, "127.0.0.2", server.port());   // 600 that say nothing
//   idle.sendEach("LOGIN\tx");                     // or half a line each
//   hostile::closedWithin(idle.fds[0], 5000);     // the server closed it

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace hostile {

// A blocking TCP connection to 127.0.0.1:port from the local address from
// (127.x.y.z); -1 when it cannot be made.
inline int connectFrom(const std::string& from, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends what the kernel takes without waiting; false once the connection
// has failed.
inline bool sendSome(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 || errno == EAGAIN;
}

// True once the server has closed fd (end of stream or reset) within ms;
// what it sent before is read and dropped.
inline bool closedWithin(int fd, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[65536];
    for (;;) {
        const int left =
            (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left > 0 ? left : 0) == 1) {
            ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
            continue;
        }
        if (left <= 0) return false;
    }
}

// Many connections of one attacker.
struct Connections {
    std::vector<int> fds;
    ~Connections() { closeAll(); }
    // Opens n more from the address; how many could be made.
    int open(int n, const std::string& from, int port) {
        int made = 0;
        for (int i = 0; i < n; ++i) {
            int fd = connectFrom(from, port);
            if (fd < 0) continue;
            fds.push_back(fd);
            ++made;
        }
        return made;
    }
    void sendEach(const std::string& bytes) {
        for (int fd : fds) sendSome(fd, bytes);
    }
    // How many the server has closed (each waited for at most ms).
    int closedBy(int ms) {
        int n = 0;
        for (int fd : fds) n += closedWithin(fd, ms) ? 1 : 0;
        return n;
    }
    void closeAll() {
        for (int fd : fds) ::close(fd);
        fds.clear();
    }
};

}  // namespace hostile

#endif
