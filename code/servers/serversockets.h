#ifndef SERVER_SOCKETS_H
#define SERVER_SOCKETS_H
// What our servers (simserver, hubserver) share of their sockets: a TCP
// listener and a UDP socket on one address and one port number, the file
// that tells tests the port, and sending a connection's queued bytes.

#include <string>

namespace serverSockets {

// Listens on TCP and binds UDP to the same IPv4 address and port number,
// both non-blocking and closed on exec.  With port 0 the system picks one
// for TCP and UDP takes it too (another try when UDP finds it taken).
// On success tcp, udp and boundPort are set; on failure why says why and
// nothing stays open.
bool openTcpUdp(const std::string& address, int port, int& tcp, int& udp, int& boundPort, std::string& why);

// Writes the port number to file (replaced whole).
bool writePortFile(const std::string& file, int port, std::string& why);

// Sends what the kernel takes of out at once and removes it from out;
// false when the connection has failed.
bool sendQueued(int fd, std::string& out);

// Wakes a poll that watches the eventfd wake (nothing when it is -1), and
// reads it empty again (a non-blocking one).
void wake(int wakeFd);
void drainWake(int wakeFd);

}  // namespace serverSockets

#endif
