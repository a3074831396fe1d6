/*
 * Each call takes one datagram into the socket's own buffer and copies it out before the next
 * receive can replace it.
 */
#include "rwnsocket.h"

#include <cstring>

#include "rwnsimpacketbundle.h"

bool rwnSocket::recvMsg(char* destination) {
    int n = receive("recvMsg");
    if (n <= 0 || !destination) return false;
    memcpy(destination, getBuffer(), (size_t)n);
    return true;
}

bool rwnSocket::recvPackets(rwnSimPacketBundle& bundle) {
    int n = receive("recvPackets");
    if (n <= 0) return false;
    bundle.setData(getBuffer(), n);
    return true;
}
