#ifndef N_VOICE_H
#define N_VOICE_H
// The voice codec layer: codecs for 8000 Hz speech, voice packets with a
// sequence number, voice activity detection and rate conversion.
//
//   nVoiceEncoder enc;                          // gsm until SetCodec
//   int spf = enc.SetCodec(nVoiceCodecFromName("gsm"));   // 160 samples
//   unsigned char pkt[512];
//   int len = enc.Encode(frame, spf, pkt, sizeof pkt);    // 36 bytes
//   nVoiceIsVoice(pkt, len);                    // true
//   nVoiceDecoder dec;
//   int16_t out[1024];
//   int n = dec.Decode(pkt, len, out, 1024);    // 160 samples
//
// Samples are signed 16-bit mono at 8000 Hz.  Every codec turns one frame
// of a fixed number of samples into a packet of one fixed length: a 3-byte
// header and the codec's payload.  The header:
//   byte 0   0xC0 | codec id: bit 0x80 marks a voice packet, bit 0x40 says
//            that bytes 1 and 2 hold a sequence number, bit 0x20 is 0
//   byte 1   sequence number, high byte
//   byte 2   sequence number, low byte
// The encoder numbers its packets 0, 1, 2 ... (16 bits, wrapping after
// 65535) until ResetSequence starts it at 0 again.
//
// Codecs (id, name, samples per frame, packet length):
//   1 lpc10   codec2 2400 bit/s   160   9
//   2 lpc     codec2 3200 bit/s   160  11
//   3 gsm     GSM 06.10 (libgsm)  160  36
//   4 adpcm   IMA ADPCM           160  87  (each packet carries the
//                                           coder's state: no packet
//                                           depends on another)
//   5 g711    G.711 mu-law        160 163
//   6 olpc14  codec2 1400 bit/s   320  10
//   7 olpc18  codec2 1600 bit/s   320  11
//   8 celp45  Speex NB 5950 bit/s 160  18
//   9 celp30  Speex NB 3950 bit/s 160  13
//  10 celp23  Speex NB 2150 bit/s 160   9
//
// Threads: an encoder, decoder, detector or converter belongs to one
// thread at a time; different objects may be used at once.  The encoder,
// decoder and detector have virtual operations so that tests can put
// scripted ones in their place.

#include <cstdint>
#include <memory>
#include <string>

// Codec ids.
enum nVoiceCodecId {
    N_VOICE_LPC10 = 1,
    N_VOICE_LPC = 2,
    N_VOICE_GSM = 3,
    N_VOICE_ADPCM = 4,
    N_VOICE_G711 = 5,
    N_VOICE_OLPC14 = 6,
    N_VOICE_OLPC18 = 7,
    N_VOICE_CELP45 = 8,
    N_VOICE_CELP30 = 9,
    N_VOICE_CELP23 = 10,
};
const int N_VOICE_NUM_CODECS = 10;
const int N_VOICE_HEADER_BYTES = 3;
const int N_VOICE_RATE = 8000;

// The id of a codec name, compared without regard to case; 0 when unknown.
int nVoiceCodecFromName(const std::string& name);
// The name of a codec id; "" when unknown.
const char* nVoiceCodecName(int id);
// Samples per frame and packet length (header included) of a codec; 0 for
// an unknown id.
int nVoiceFrameSamples(int id);
int nVoicePacketBytes(int id);

// True when the bytes are a whole voice packet: at least a header, the
// voice mark, a known codec id and exactly that codec's packet length.
bool nVoiceIsVoice(const unsigned char* packet, int length);
// The sequence number of a packet that carries one (bit 0x40 of byte 0 and
// at least 3 bytes); -1 otherwise.
int nVoicePacketSequence(const unsigned char* packet, int length);
// The samples that a voice packet decodes into (its codec's frame); 0 when
// the bytes are not a voice packet.
int nVoicePacketSamples(const unsigned char* packet, int length);

// One codec's frame coder (no header).  Made per encoder or decoder, it
// keeps the state that the codec carries from frame to frame.
class nVoiceFrameCodec {
public:
    virtual ~nVoiceFrameCodec() = default;
    // frameSamples() samples in, payloadBytes() bytes out.
    virtual bool encode(const int16_t* samples, unsigned char* payload) = 0;
    // payloadBytes() bytes in, frameSamples() samples out.
    virtual bool decode(const unsigned char* payload, int16_t* samples) = 0;
    int frameSamples() const { return samples; }
    int payloadBytes() const { return bytes; }
    // Null when the id is unknown or the codec library cannot make a state.
    static std::unique_ptr<nVoiceFrameCodec> Create(int id);

protected:
    nVoiceFrameCodec(int s, int b) : samples(s), bytes(b) {}
    int samples;
    int bytes;
};

// Encoder state: a codec and the sequence counter.
class nVoiceEncoder {
public:
    nVoiceEncoder();
    virtual ~nVoiceEncoder();
    // Use codec id from now on: its samples per frame, or 0 (the codec stays
    // as it was) when the id is unknown.
    virtual int SetCodec(int id);
    int GetCodec() const { return codecId; }
    int GetFrameSamples() const;
    // Encode exactly one frame (numSamples = samples per frame) into a
    // packet: its length, or 0 when the frame has the wrong size or the
    // packet does not fit into capacity.  Counts the sequence on.
    virtual int Encode(const int16_t* samples, int numSamples, unsigned char* packet, int capacity);
    // The next packet gets sequence number 0.
    virtual void ResetSequence() { sequence = 0; }
    uint16_t GetSequence() const { return sequence; }

protected:
    int codecId = 0;
    std::unique_ptr<nVoiceFrameCodec> codec;
    uint16_t sequence = 0;
};

// Decoder state: one codec state per sender, made anew when the packets
// switch codec.
class nVoiceDecoder {
public:
    nVoiceDecoder();
    virtual ~nVoiceDecoder();
    // Decode one voice packet: the number of samples written, 0 when the
    // bytes are not a voice packet, the frame does not fit into capacity
    // or the codec rejects the payload.
    virtual int Decode(const unsigned char* packet, int length, int16_t* samples, int capacity);

private:
    int codecId = 0;
    std::unique_ptr<nVoiceFrameCodec> codec;
};

// Voice activity detection, frame by frame.
class nVoiceDetector {
public:
    virtual ~nVoiceDetector() = default;
    // True when the frame is to be sent as speech.
    virtual bool IsSpeech(const int16_t* samples, int numSamples) = 0;
};

// The level detector: a frame whose RMS level reaches the threshold is
// speech, and so is every frame that starts within the hang-over (in
// samples) after the end of the last frame that reached it.  Deterministic.
class nVoiceLevelDetector : public nVoiceDetector {
public:
    explicit nVoiceLevelDetector(int hangoverSamples = 6000, int level = 400);
    bool IsSpeech(const int16_t* samples, int numSamples) override;
    void Reset() { hangLeft = 0; }

private:
    int hangover;
    double level;
    int hangLeft = 0;
};

// Sample-rate conversion by linear interpolation.  It carries its phase
// and the last input sample from call to call, so blocks of any size join
// without a seam.
class nRateConverter {
public:
    nRateConverter(int inRate, int outRate);
    // Convert *inCount samples into at most *outCount samples.  On return
    // *inCount holds the samples consumed (all of them unless the output
    // was full) and *outCount the samples written.
    void Flow(const int16_t* in, int* inCount, int16_t* out, int* outCount);
    // Output samples that n input samples give at most.
    int MaxOutput(int n) const;
    void Reset();
    int GetInRate() const { return inRate; }
    int GetOutRate() const { return outRate; }

private:
    int inRate;
    int outRate;
    double step;         // input samples per output sample
    double pos = 0.0;    // of the next output, from the last input sample
    int16_t last = 0;
};

#endif
