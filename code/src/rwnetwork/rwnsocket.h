#ifndef RWN_SOCKET_H
#define RWN_SOCKET_H
// rwnSocket: Rollway's datagram socket to the simulation server.  The same
// non-blocking socket as hxnSocket (connected to the server once both
// init and setAddress have run, so only the server is heard), always UDP,
// with a receive that fills a server bundle.  Used from one thread at a
// time (the network session guards it).

#include "hxnsocket.h"

class rwnSimPacketBundle;

class rwnSocket : private hxnSocket {
public:
    static const int BufferSize = hxnSocket::BufferSize;

    rwnSocket() : hxnSocket("rwnSocket", "rwnsocket", 2) {}

    using hxnSocket::bindToPort;
    using hxnSocket::clear;
    using hxnSocket::getHandle;
    using hxnSocket::getHost;
    using hxnSocket::getPort;
    using hxnSocket::getPortNumber;
    using hxnSocket::getServerAddress;
    using hxnSocket::init;
    using hxnSocket::setAddress;

    bool sendMsg(const char* data, int length) { return hxnSocket::sendMsg(data, length); }
    // One receive, copied to destination (which holds BufferSize bytes).
    bool recvMsg(char* destination);
    // One receive; on success the bundle takes a copy of the datagram.
    bool recvPackets(rwnSimPacketBundle& bundle);
    // Shuts the socket (init makes a new one).
    void close() { hxnSocket::close(); }
};

#endif
