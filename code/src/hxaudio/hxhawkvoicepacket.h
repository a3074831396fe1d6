#ifndef HX_HAWKVOICEPACKET_H
#define HX_HAWKVOICEPACKET_H
// hxHawkVoicePacket: one received voice packet as the voice server caches
// it: a copy of its bytes, its length and its sequence number (bytes 1 and
// 2, high byte first, when bit 0x40 of byte 0 says it carries one;
// otherwise 0).

#include <cstdint>

class hxHawkVoicePacket {
public:
    hxHawkVoicePacket();
    hxHawkVoicePacket(const unsigned char* bytes, int length);
    hxHawkVoicePacket(const hxHawkVoicePacket& other);
    hxHawkVoicePacket(hxHawkVoicePacket&& other) noexcept;
    hxHawkVoicePacket& operator=(const hxHawkVoicePacket& other);
    hxHawkVoicePacket& operator=(hxHawkVoicePacket&& other) noexcept;
    ~hxHawkVoicePacket();

    const unsigned char* getBytes() const { return bytes; }
    int getSize() const { return size; }
    uint16_t getSequence() const { return sequence; }

private:
    void copyFrom(const unsigned char* b, int length);

    unsigned char* bytes = nullptr;
    int size = 0;
    uint16_t sequence = 0;
};

#endif
