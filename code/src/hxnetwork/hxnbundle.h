#ifndef HXN_BUNDLE_H
#define HXN_BUNDLE_H
// The server's bundle: one datagram that carries several simulation
// packets back to back.
//
//   0  16 bits  server-defined (our server: the datagram's length)
//   2  uint8    packet count
//   3  uint8    server-defined (our server: 0)
//   4  packets  each starts where the one before ends (its start + size)
//
// Reading steps from packet to packet and stops at the first one that
// fails hxnSimPacket::measure: it and all behind it are dropped.

#include <string>

namespace hxnBundle {

const int HeaderSize = 4;
const int MaxPackets = 255;

// The packet count of the header; 0 for fewer than 4 bytes.
int count(const char* data, int length);

// Where packet index starts and how long it is.  False when the index is
// outside 0..count-1, or when it or a packet before it fails the checks.
bool locate(const char* data, int length, int index, int& offset, int& size);

}  // namespace hxnBundle

// Builds bundles (the server's side).
class hxnBundleWriter {
public:
    // Bundles stay within maxBytes unless one packet alone is longer.
    explicit hxnBundleWriter(int maxBytes = 1400);

    // Appends a packet; false (and nothing appended) when the bundle is
    // full: send it and clear it first.  An empty bundle takes any packet.
    bool add(const char* packet, int size);
    bool empty() const { return packets == 0; }
    int count() const { return packets; }
    // The datagram, header written.
    const char* data() const { return bytes.data(); }
    int size() const { return (int)bytes.size(); }
    void clear();

private:
    std::string bytes;
    int packets = 0;
    int maxBytes;
};

#endif
