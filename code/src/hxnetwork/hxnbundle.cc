/*
 * Reads a bundle by walking its packets from the front, because offsets are not stored, and builds
 * one in a string whose first four bytes are the header, rewritten after each append.
 */
#include "hxnbundle.h"

#include "hxnsimpacket.h"

int hxnBundle::count(const char* data, int length) {
    if (!data || length < HeaderSize) return 0;
    return (unsigned char)data[2];
}

bool hxnBundle::locate(const char* data, int length, int index, int& offset, int& size) {
    if (index < 0 || index >= count(data, length)) return false;
    int at = HeaderSize;
    // No end test is needed: index is below the count, so the loop returns by i == index, or
    // earlier at a bad packet.
    for (int i = 0;; ++i) {
        const int s = hxnSimPacket::measure(data + at, length - at);
        if (s == 0) return false;
        if (i == index) {
            offset = at;
            size = s;
            return true;
        }
        at += s;
    }
}

hxnBundleWriter::hxnBundleWriter(int maxBytes_) : maxBytes(maxBytes_) { clear(); }

void hxnBundleWriter::clear() {
    bytes.assign(hxnBundle::HeaderSize, '\0');
    packets = 0;
}

bool hxnBundleWriter::add(const char* packet, int size) {
    if (size <= 0 || packets >= hxnBundle::MaxPackets) return false;
    const int total = (int)bytes.size() + size;
    // With the default of 1400, a bundle of 1000 bytes refuses a packet of 401.
    if (packets > 0 && total > maxBytes) return false;
    if (total > hxnSimPacket::MaxSize) return false;
    bytes.append(packet, (size_t)size);
    ++packets;
    hxnSimPacket::writeI16(&bytes[0], (int16_t)bytes.size());
    bytes[2] = (char)packets;
    bytes[3] = 0;
    return true;
}
