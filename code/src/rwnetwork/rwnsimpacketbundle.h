#ifndef RWN_SIMPACKETBUNDLE_H
#define RWN_SIMPACKETBUNDLE_H
// rwnSimPacketBundle: one datagram of the simulation server, several
// simulation packets back to back (layout in hxnetwork/hxnbundle.h).  The
// bundle owns a copy of the datagram; getPacket parses a packet in place,
// so the packet is valid while the bundle lives and keeps its data.

#include <vector>

#include "hxnbundle.h"
#include "hxnsimpacket.h"

class rwnSimPacketBundle {
public:
    rwnSimPacketBundle() = default;

    // Replaces the bytes with a copy of these; the length.
    int setData(const char* data, int length);
    // The packet count of the header (0 when there are fewer than 4 bytes).
    int getNumPackets() const;
    // The packet at index, parsed in place.  An index outside the count
    // warns "rwnSimPacketBundle::getPacket(): Out of range index, returning
    // invalid packet" and gives an empty packet; a packet that fails the
    // size checks (or stands behind one that does) is an empty packet too.
    // Empty packets have type PKTTYP_UNDEFINED; callers skip them.
    void getPacket(int index, hxnSimPacket& packet) const;
    // Every packet in order, up to the first that fails the checks (one
    // pass, where getPacket steps from the start each time).
    template <class F>
    void forEachPacket(F f) const {
        const int n = getNumPackets();
        const int length = (int)data.size();
        int at = hxnBundle::HeaderSize;
        hxnSimPacket packet;
        for (int i = 0; i < n; ++i) {
            if (!packet.parse(data.data() + at, length - at)) return;
            f(packet);
            at += packet.getSize();
        }
    }

    // The datagram's first four bytes and its length.
    const char* getHeader() const { return data.data(); }
    int getLength() const { return (int)data.size(); }

private:
    std::vector<char> data;
};

#endif
