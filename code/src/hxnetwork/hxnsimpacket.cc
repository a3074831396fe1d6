/*
 * Turns the fields of one message into wire bytes and back. For sending, the setters fill the
 * fields and assemble() copies them, with the voice bytes and recipient ids, into a heap block
 * that the object owns. For receiving, parse() has measure() check the lengths first, then reads
 * the fields and keeps pointers into the caller's buffer. getPacket() serves both directions: it
 * prefers the assembled block and falls back to the received bytes.
 */
#include "hxnsimpacket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void packetAssert(const char* expr, int line) {
    fprintf(stderr, "*** assertion failed: '%s' file '%s', line %d\n", expr, __FILE__, line);
    fflush(stderr);
    abort();
}

// The do/while makes the macro a single statement, so it can stand in an unbraced if. Unlike the
// standard assert, it does not depend on NDEBUG.
#define HXN_ASSERT(e) \
    do { if (!(e)) packetAssert(#e, __LINE__); } while (0)

}  // namespace

// init() runs delete[] on assembled, so each constructor must null the pointer first.
hxnSimPacket::hxnSimPacket() : assembled(nullptr) { init(); }

hxnSimPacket::hxnSimPacket(pkttyp_t type) : assembled(nullptr) {
    init();
    _header.type = type;
}

hxnSimPacket::hxnSimPacket(const char* bytes, int length) : assembled(nullptr) { parse(bytes, length); }

bool hxnSimPacket::parse(const char* bytes, int length) {
    init();
    const int size = measure(bytes, length);
    if (size == 0) {
        // init() left the size at 0, so getSize() and getPacket() abort on a rejected packet.
        valid = false;
        return false;
    }
    _header.size = readI16(bytes);
    _header.type = (pkttyp_t)(uint8_t)bytes[2];
    _header.id = (uint8_t)bytes[3];
    source = bytes;
    int voiceAt = HeaderSize;
    if (hasPose()) {
        posX = readF32(bytes + 4);
        posZ = readF32(bytes + 8);
        headX = readF32(bytes + 12);
        headZ = readF32(bytes + 16);
        voiceAt = HeaderSize + PoseSize;
    }
    if (hasVoice()) {
        blockLength = readI16(bytes + voiceAt);
        voiceCount = (uint8_t)bytes[voiceAt + 2];
        recipientCount = (uint8_t)bytes[voiceAt + 3];
        recipients = reinterpret_cast<const uint8_t*>(bytes + voiceAt + VoiceHeaderSize);
        voiceData = bytes + voiceAt + VoiceHeaderSize + recipientCount;
        // A block length of 50 with 3 recipients gives 50 - 3 - 4 = 43 voice bytes. measure() has
        // already ruled out a negative result.
        voiceBytes = blockLength - recipientCount - VoiceHeaderSize;
    }
    return true;
}

hxnSimPacket::~hxnSimPacket() { delete[] assembled; }

void hxnSimPacket::init() {
    _header.size = 0;
    _header.type = PKTTYP_UNDEFINED;
    _header.id = 0;
    posX = posZ = headX = headZ = 0.0f;
    blockLength = 0;
    voiceCount = 0;
    recipientCount = 0;
    voiceBytes = 0;
    delete[] assembled;
    assembled = nullptr;
    voiceData = nullptr;
    recipients = nullptr;
    source = nullptr;
    valid = true;
}

void hxnSimPacket::setPosition(float x, float z) {
    posX = x;
    posZ = z;
}

void hxnSimPacket::setHeading(float x, float z) {
    headX = x;
    headZ = z;
}

void hxnSimPacket::setVoiceData(const char* data, int count, int bytes) {
    voiceData = data;
    voiceCount = (uint8_t)count;
    voiceBytes = bytes;
}

void hxnSimPacket::setVoiceRecipients(const uint8_t* ids, int count) {
    recipients = ids;
    recipientCount = (uint8_t)count;
}

bool hxnSimPacket::getVoiceData(const char*& data, int& count, int& bytes) const {
    if (!hasVoice()) {
        data = nullptr;
        count = 0;
        bytes = 0;
        return false;
    }
    data = voiceData;
    count = voiceCount;
    bytes = voiceBytes;
    return true;
}

const uint8_t* hxnSimPacket::getVoiceRecipients(int& count) const {
    // A parsed voice packet without recipients still holds a non-null pointer, so the count
    // decides whether null is returned.
    count = hasVoice() ? recipientCount : 0;
    return count > 0 ? recipients : nullptr;
}

void hxnSimPacket::assemble() {
    HXN_ASSERT(_header.type != PKTTYP_UNDEFINED);
    int size = HeaderSize;
    if (hasPose()) size += PoseSize;
    const int voiceLow = voiceBytes & 0xffff;
    if (hasVoice()) {
        const int block = recipientCount + voiceLow + VoiceHeaderSize;
        // size is 4 or 20 here, so a packet with a pose has room for a block of up to 32747 bytes.
        // A larger total would not fit the int16_t fields.
        HXN_ASSERT(size + block <= MaxSize);
        blockLength = (int16_t)block;
        size += block;
    }
    _header.size = (int16_t)size;

    delete[] assembled;
    assembled = new char[size];
    char* p = assembled;
    writeI16(p, _header.size);
    p[2] = (char)_header.type;
    p[3] = (char)_header.id;
    p += HeaderSize;
    if (hasPose()) {
        writeF32(p, posX);
        writeF32(p + 4, posZ);
        writeF32(p + 8, headX);
        writeF32(p + 12, headZ);
        p += PoseSize;
    }
    if (hasVoice()) {
        writeI16(p, blockLength);
        p[2] = (char)voiceCount;
        p[3] = (char)recipientCount;
        p += VoiceHeaderSize;
        if (recipientCount > 0) {
            HXN_ASSERT(recipients != nullptr);
            memcpy(p, recipients, recipientCount);
            p += recipientCount;
        }
        if (voiceLow > 0) {
            HXN_ASSERT(voiceData != nullptr);
            memcpy(p, voiceData, (size_t)voiceLow);
        }
    }
    // A parsed packet can be assembled too: its voice pointers lead into the received buffer until
    // the copies above are made, and from here on getPacket() returns the new block.
    source = nullptr;
    valid = true;
}

int hxnSimPacket::getSize() const {
    HXN_ASSERT(_header.size > 0);
    return _header.size;
}

const char* hxnSimPacket::getPacket() const {
    HXN_ASSERT(_header.size > 0);
    return assembled ? assembled : source;
}

int hxnSimPacket::measure(const char* bytes, int length) {
    if (!bytes || length < HeaderSize) return 0;
    const int size = readI16(bytes);
    // length may reach past this packet, as it does inside a bundle, so a smaller size is fine. A
    // size that reads as negative fails the first test.
    if (size < HeaderSize || size > length) return 0;
    const int type = (uint8_t)bytes[2];
    int voiceAt = HeaderSize;
    if (hasPose(type)) {
        if (size < HeaderSize + PoseSize) return 0;
        voiceAt = HeaderSize + PoseSize;
    }
    if (hasVoice(type)) {
        if (voiceAt + VoiceHeaderSize > size) return 0;
        const int block = readI16(bytes + voiceAt);
        const int nRecipients = (uint8_t)bytes[voiceAt + 3];
        // Three recipients need a block of at least 7; anything less would make the voice byte
        // count in parse() negative.
        if (block < nRecipients + VoiceHeaderSize) return 0;
        if (voiceAt + block > size) return 0;
    }
    return size;
}
