// Received voice blocks: the voice packet header check, the decoders, and
// the voice server's per-sender caches and playback, as the network layer
// hands them what arrives from other users.
//
// Input: byte 0 the packet count of the block, byte 1 the sender (0 to 3;
// a value from 0xF0 also starts the session over afterwards),
// the rest the voice bytes of the block.
// Properties beside "no crash, no leak, no undefined behaviour":
//   - a piece that passes the header check decodes to at most 1024 samples
//     and a whole frame of its codec, or is refused;
//   - a sender's cache never holds more than 32 packets;
//   - a read always hands back the length asked for.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "hxaudio/hxhawkvoiceserver.h"
#include "kernel/nkernelserver.h"
#include "voice/nvoice.h"

namespace {

hxHawkVoiceServer* theServer() {
    static hxHawkVoiceServer* voice = [] {
        hxfuzz::quietLog();
        auto* k = new nKernelServer;
        auto* v = static_cast<hxHawkVoiceServer*>(k->New("hxhawkvoiceserver", "/sys/servers/hawkvoice", "nroot"));
        for (int id = 0; id < 4; ++id) v->addBuffer(id);
        // Every look at the clock is one read later (20 ms), so that what
        // is cached starts to play as it would in a running program.
        v->setClock([] {
            static double t = 0.0;
            return t += 0.02;
        });
        return v;
    }();
    return voice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    hxHawkVoiceServer* voice = theServer();
    const int count = data[0];
    const int id = data[1] % 4;
    const unsigned char* bytes = data + 2;
    const int length = (int)(size - 2);

    // The header check and a decoder on the block's pieces.
    nVoiceDecoder dec;
    int16_t pcm[1024];
    if (count > 0) {
        const int piece = length / count;
        for (int i = 0; i < count && piece > 0; ++i) {
            const unsigned char* p = bytes + (size_t)i * piece;
            if (!nVoiceIsVoice(p, piece)) continue;
            const int n = dec.Decode(p, piece, pcm, 1024);
            HXFUZZ_CHECK(n == 0 || n == nVoiceFrameSamples(p[0] & 0x1F), "a decoded packet is one whole frame");
        }
    }

    // The server, as the network tick and the sound thread use it.
    voice->cachePackets(bytes, count, length, id);
    HXFUZZ_CHECK(voice->getCachedKeys(id).size() <= 32, "a cache holds at most 32 packets");
    const std::string stream = "VOIP_guest_" + std::to_string(id) + ".dyn";
    std::vector<int16_t> out(882);
    for (int i = 0; i < 3; ++i)
        HXFUZZ_CHECK(voice->Read(out.data(), (int)out.size() * 2, stream.c_str()) == (int)out.size() * 2,
                     "a read hands back what was asked for");
    // Now and then the session starts over, as a new partner does.
    if (data[1] >= 0xF0) voice->reset();
    return 0;
}
