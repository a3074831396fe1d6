#include "rwnsimpacketbundle.h"

#include "hxnbundle.h"
#include "kernel/ntypes.h"

int rwnSimPacketBundle::setData(const char* bytes, int length) {
    if (!bytes || length < 0) length = 0;
    data.assign(bytes, bytes + length);
    return length;
}

int rwnSimPacketBundle::getNumPackets() const { return hxnBundle::count(data.data(), (int)data.size()); }

void rwnSimPacketBundle::getPacket(int index, hxnSimPacket& packet) const {
    packet.init();
    if (index < 0 || index >= getNumPackets()) {
        n_warn_at("rwnsimpacketbundle", __LINE__,
                  "rwnSimPacketBundle::getPacket(): Out of range index, returning invalid packet");
        return;
    }
    int at = 0, size = 0;
    if (hxnBundle::locate(data.data(), (int)data.size(), index, at, size)) packet.parse(data.data() + at, size);
}

void rwnSimPacketBundle::forEachPacket(const std::function<void(const hxnSimPacket&)>& f) const {
    const int n = getNumPackets();
    const int length = (int)data.size();
    int at = hxnBundle::HeaderSize;
    hxnSimPacket packet;
    for (int i = 0; i < n; ++i) {
        const int size = hxnSimPacket::measure(data.data() + at, length - at);
        if (size == 0) return;
        packet.parse(data.data() + at, size);
        f(packet);
        at += size;
    }
}
