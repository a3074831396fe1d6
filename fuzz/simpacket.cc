// The simulation packet and the server's bundle as a client reads them
// (hxnSimPacket, rwnSimPacketBundle).
//
// Input: the bytes of one datagram.  Properties checked beside "no crash,
// no leak, no undefined behaviour":
//   - a packet taken from the bytes lies wholly within them, and so does
//     its voice;
//   - a packet built again from what was read has the same bytes (when it
//     has the same length: a received packet may carry bytes it ignores);
//   - reading the datagram as a bundle in one pass and packet by packet
//     gives the same packets.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "hxnbundle.h"
#include "hxnsimpacket.h"
#include "rwnsimpacketbundle.h"

namespace {

void checkPacket(const hxnSimPacket& p, const char* begin, const char* end) {
    if (!p.isValid() || p.getType() == PKTTYP_UNDEFINED) return;
    HXFUZZ_CHECK(p.getPacket() >= begin && p.getPacket() + p.getSize() <= end, "a packet runs past its bytes");
    const char* voice;
    int count, bytes;
    if (p.getVoiceData(voice, count, bytes)) {
        HXFUZZ_CHECK(bytes >= 0 && voice >= begin && voice + bytes <= end, "the voice runs past the packet");
        int n;
        const uint8_t* ids = p.getVoiceRecipients(n);
        HXFUZZ_CHECK(n == 0 || (reinterpret_cast<const char*>(ids) >= begin && reinterpret_cast<const char*>(ids) + n <= end),
                     "the recipients run past the packet");
    }

    // Built again from the fields.
    hxnSimPacket q(p.getType());
    q.setId(p.getId());
    q.setPosition(p.getPositionX(), p.getPositionZ());
    q.setHeading(p.getHeadingX(), p.getHeadingZ());
    if (p.hasVoice()) {
        int n;
        const uint8_t* ids = p.getVoiceRecipients(n);
        q.setVoiceData(voice, count, bytes);
        q.setVoiceRecipients(ids, n);
    }
    q.assemble();
    if (q.getSize() == p.getSize())
        HXFUZZ_CHECK(memcmp(q.getPacket(), p.getPacket(), (size_t)q.getSize()) == 0, "a packet built again differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (hxfuzz::quietLog(), true);
    (void)quiet;
    // An exact copy, so that a read past the end is seen.
    std::vector<char> bytes(data, data + size);
    const char* begin = bytes.data();
    const int length = (int)bytes.size();

    hxnSimPacket single(begin, length);
    checkPacket(single, begin, begin + length);

    rwnSimPacketBundle bundle;
    bundle.setData(begin, length);
    const std::string copy(bundle.getHeader(), (size_t)bundle.getLength());
    std::vector<std::string> inOnePass;
    bundle.forEachPacket([&](const hxnSimPacket& p) {
        checkPacket(p, bundle.getHeader(), bundle.getHeader() + bundle.getLength());
        inOnePass.emplace_back(p.getPacket(), (size_t)p.getSize());
    });
    std::vector<std::string> oneByOne;
    for (int i = 0; i < bundle.getNumPackets(); ++i) {
        hxnSimPacket p;
        bundle.getPacket(i, p);
        if (!p.isValid()) break;
        oneByOne.emplace_back(p.getPacket(), (size_t)p.getSize());
    }
    HXFUZZ_CHECK(inOnePass == oneByOne, "one pass and packet by packet read different packets");
    HXFUZZ_CHECK(copy == std::string(begin, (size_t)length), "the bundle's copy differs from the datagram");
    return 0;
}
