/*
 * Keeps a received packet in a heap block that each object owns alone: copying duplicates the
 * block, moving takes it over and leaves the source with null and size 0, and destruction frees
 * it.
 */
#include "hxaudio/hxhawkvoicepacket.h"

#include <cstring>
#include <utility>

#include "kernel/ntypes.h"

hxHawkVoicePacket::hxHawkVoicePacket() { n_printf("hxHawkVoicePacket::hxHawkVoicePacket()\n"); }

hxHawkVoicePacket::hxHawkVoicePacket(const unsigned char* b, int length) {
    copyFrom(b, length);
    // Fewer than 3 bytes cannot hold the number, so it stays 0; bytes 0x40 0x01 0x02 give 1 * 256
    // + 2 = 258.
    if (size >= 3 && (bytes[0] & 0x40)) sequence = (uint16_t)(bytes[1] * 256 + bytes[2]);
}

hxHawkVoicePacket::hxHawkVoicePacket(const hxHawkVoicePacket& o) : sequence(o.sequence) { copyFrom(o.bytes, o.size); }

hxHawkVoicePacket::hxHawkVoicePacket(hxHawkVoicePacket&& o) noexcept
    : bytes(std::exchange(o.bytes, nullptr)), size(std::exchange(o.size, 0)), sequence(o.sequence) {}

hxHawkVoicePacket& hxHawkVoicePacket::operator=(const hxHawkVoicePacket& o) {
    // Self-assignment would free the very bytes that copyFrom is about to read.
    if (this != &o) {
        delete[] bytes;
        bytes = nullptr;
        size = 0;
        copyFrom(o.bytes, o.size);
        sequence = o.sequence;
    }
    return *this;
}

hxHawkVoicePacket& hxHawkVoicePacket::operator=(hxHawkVoicePacket&& o) noexcept {
    if (this != &o) {
        delete[] bytes;
        bytes = std::exchange(o.bytes, nullptr);
        size = std::exchange(o.size, 0);
        sequence = o.sequence;
    }
    return *this;
}

hxHawkVoicePacket::~hxHawkVoicePacket() { delete[] bytes; }

void hxHawkVoicePacket::copyFrom(const unsigned char* b, int length) {
    // Empty input leaves the members as they are, so assignment clears them first.
    if (!b || length <= 0) return;
    bytes = new unsigned char[(size_t)length];
    memcpy(bytes, b, (size_t)length);
    size = length;
}
