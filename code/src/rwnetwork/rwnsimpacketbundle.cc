/*
 * Keeps one datagram and finds its packets through hxnBundle, whose count comes from the header
 * and whose locate checks it against the bytes present.
 */
#include "rwnsimpacketbundle.h"

#include "hxnbundle.h"
#include "kernel/ntypes.h"

int rwnSimPacketBundle::setData(const char* bytes, int length) {
    // Bad input empties the bundle, and the 0 is also returned.
    if (!bytes || length < 0) length = 0;
    data.assign(bytes, bytes + length);
    return length;
}

int rwnSimPacketBundle::getNumPackets() const { return hxnBundle::count(data.data(), (int)data.size()); }

void rwnSimPacketBundle::getPacket(int index, hxnSimPacket& packet) const {
    // Until a packet is found there: an empty packet that is not valid.
    packet.parse(nullptr, 0);
    if (index < 0 || index >= getNumPackets()) {
        n_warn_at("rwnsimpacketbundle", __LINE__,
                  "rwnSimPacketBundle::getPacket(): Out of range index, returning invalid packet");
        return;
    }
    int at = 0, size = 0;
    // The header may announce more packets than the bytes hold; the packet then stays empty,
    // without a warning.
    if (hxnBundle::locate(data.data(), (int)data.size(), index, at, size)) packet.parse(data.data() + at, size);
}

