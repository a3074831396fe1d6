#ifndef HXN_SIMPACKET_H
#define HXN_SIMPACKET_H
// hxnSimPacket: the one binary message of the multi-user layer.
//
// Wire form (little-endian, IEEE floats, no padding):
//   0  int16  size      total length of the packet, header included
//   2  uint8  type      pkttyp_t
//   3  uint8  id        sender id
//   4  float  x, z, heading x, heading z       (types 1 and 3)
//   4 or 20   voice block (types 2 and 3):
//      int16 block length (recipients + voice bytes + 4), uint8 voice
//      count, uint8 recipient count, the recipient ids, the voice bytes.
//
// Sending: construct with a type, set the id and the blocks, assemble(),
// hand getPacket()/getSize() to a socket.  The voice bytes and recipient
// ids stay the caller's until assemble() has run.
//
// Receiving: construct from the received bytes and their length.  Every
// size in the bytes is checked against that length first; a packet that
// fails a check is an empty packet (type PKTTYP_UNDEFINED, isValid()
// false) that receivers skip.  A parsed packet points into the caller's
// buffer (voice bytes, recipients, getPacket()) and owns nothing: it is
// valid only while that buffer is unchanged.

#include <cmath>
#include <cstdint>
#include <cstring>

enum pkttyp_t : uint8_t {
    PKTTYP_UNDEFINED = 0,
    PKTTYP_POSITION = 1,
    PKTTYP_VOICE = 2,
    PKTTYP_POSITION_VOICE = 3,
};

class hxnSimPacket {
public:
    static const int HeaderSize = 4;
    static const int PoseSize = 16;
    static const int VoiceHeaderSize = 4;
    // The largest packet the 16-bit size can describe.
    static const int MaxSize = 32767;

    struct Header {
        int16_t size;
        pkttyp_t type;
        uint8_t id;
    };

    hxnSimPacket();
    explicit hxnSimPacket(pkttyp_t type);
    // Parses length received bytes (see above).
    hxnSimPacket(const char* bytes, int length);
    ~hxnSimPacket();
    hxnSimPacket(const hxnSimPacket&) = delete;
    hxnSimPacket& operator=(const hxnSimPacket&) = delete;

    // Clears every field (and frees the assembled bytes).
    void init();
    // Clears and parses length received bytes, as the constructor does;
    // isValid().
    bool parse(const char* bytes, int length);

    void setType(pkttyp_t t) { _header.type = t; }
    pkttyp_t getType() const { return _header.type; }
    void setId(uint8_t id) { _header.id = id; }
    uint8_t getId() const { return _header.id; }

    void setPosition(float x, float z);
    void setHeading(float x, float z);
    float getPositionX() const { return posX; }
    float getPositionZ() const { return posZ; }
    float getHeadingX() const { return headX; }
    float getHeadingZ() const { return headZ; }
    // True when the position and heading are all finite numbers (no NaN,
    // no infinity); a packet without a pose has nothing to fail.
    bool hasFinitePose() const {
        return std::isfinite(posX) && std::isfinite(posZ) && std::isfinite(headX) && std::isfinite(headZ);
    }
    // True for the types that carry a pose block (1 and 3) or a voice
    // block (2 and 3).
    bool hasPose() const { return hasPose(_header.type); }
    bool hasVoice() const { return hasVoice(_header.type); }
    static bool hasPose(int type) { return type == PKTTYP_POSITION || type == PKTTYP_POSITION_VOICE; }
    static bool hasVoice(int type) { return type == PKTTYP_VOICE || type == PKTTYP_POSITION_VOICE; }

    // Sending: the voice bytes (not copied), the number of voice frames in
    // them (one byte is kept) and their length.
    void setVoiceData(const char* data, int count, int bytes);
    // Sending: the ids of the users who are to hear the voice (not copied;
    // one byte of the count is kept).
    void setVoiceRecipients(const uint8_t* ids, int count);
    // The voice block: bytes, frame count and byte count (block length -
    // recipient count - 4 for a parsed packet).  False when there is none.
    bool getVoiceData(const char*& data, int& count, int& bytes) const;
    // The recipient ids and their number (null and 0 when there are none).
    const uint8_t* getVoiceRecipients(int& count) const;

    // Builds the wire bytes from the fields; sets the size and the block
    // length.  The type must not be PKTTYP_UNDEFINED, and the packet must
    // fit the 16-bit size (a programming error otherwise).
    void assemble();
    // The total size and the wire bytes: the assembled bytes, or for a
    // parsed packet the received bytes.  Both need a size above 0.
    int getSize() const;
    const char* getPacket() const;

    // A parsed packet passed every check (a built one is always valid).
    bool isValid() const { return valid; }

    // The length of the packet that starts at bytes when it passes every
    // check against the length bytes available; 0 when it does not.  A
    // packet needs at least the 4-byte header, a size of at least 4 that
    // stays within length, a size of at least 20 for a pose, and for a
    // voice block its 4-byte header inside the packet, a block length of
    // at least the recipient count + 4 and the whole block inside the
    // packet.  Unknown types (4-255) need only the header.
    static int measure(const char* bytes, int length);

    // The wire's number forms (little-endian whatever the machine).
    static int16_t readI16(const char* p) {
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        return (int16_t)(uint16_t)(b[0] | (b[1] << 8));
    }
    static float readF32(const char* p) {
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        const uint32_t u = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
        float f;
        memcpy(&f, &u, sizeof(f));
        return f;
    }
    static void writeI16(char* p, int16_t v) {
        const uint16_t u = (uint16_t)v;
        p[0] = (char)(u & 0xff);
        p[1] = (char)(u >> 8);
    }
    static void writeF32(char* p, float v) {
        uint32_t u;
        memcpy(&u, &v, sizeof(u));
        for (int i = 0; i < 4; ++i) p[i] = (char)((u >> (8 * i)) & 0xff);
    }

private:
    Header _header;
    float posX, posZ, headX, headZ;
    int16_t blockLength;
    uint8_t voiceCount;
    uint8_t recipientCount;
    int32_t voiceBytes;
    char* assembled;
    const char* voiceData;
    const uint8_t* recipients;
    const char* source;
    bool valid;
};

#endif
