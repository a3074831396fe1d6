// The frame coders behind the codec ids: G.711 mu-law and IMA ADPCM in
// plain C++, GSM 06.10 on libgsm, the LPC family on codec2, the CELP family
// on Speex narrowband.

#include <codec2/codec2.h>
#include <gsm.h>
#include <speex/speex.h>

#include <algorithm>
#include <cstring>

#include "voice/nvoice.h"

namespace {

// ---------------------------------------------------------------------------
// G.711 mu-law

const int kMuBias = 0x84;
// The clip plus the bias is 32767, so the biased value stays within 15 bits and its top bit is one
// that the exponent search can find.
const int kMuClip = 32635;

// Splits the biased magnitude into a 3-bit exponent and the 4 bits below its leading one, then
// inverts the byte. For 1000 the biased value is 1132, the exponent 3 and the mantissa 1, so 0x31
// is inverted to 0xCE.
unsigned char muEncode(int16_t sample) {
    int s = sample;
    int sign = 0;
    if (s < 0) {
        sign = 0x80;
        s = -s;
    }
    if (s > kMuClip) s = kMuClip;
    s += kMuBias;
    int exponent = 7;
    // The bias guarantees that bit 0x80 or a higher one is set, so even sample 0 ends properly, at
    // exponent 0.
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    int mantissa = (s >> (exponent + 3)) & 0x0F;
    return (unsigned char)~(sign | (exponent << 4) | mantissa);
}

// Rebuilds the middle of the encoder's interval and takes the bias off again. 0xCE inverts to
// 0x31: (8 + 132) << 3 is 1120, less 132 is 988, close to the original 1000.
int16_t muDecode(unsigned char u) {
    u = (unsigned char)~u;
    int t = ((u & 0x0F) << 3) + kMuBias;
    t <<= (u & 0x70) >> 4;
    return (int16_t)((u & 0x80) ? kMuBias - t : t - kMuBias);
}

class G711Codec : public nVoiceFrameCodec {
public:
    G711Codec() : nVoiceFrameCodec(160, 160) {}
    bool encode(const int16_t* in, unsigned char* out) override {
        for (int i = 0; i < samples; ++i) out[i] = muEncode(in[i]);
        return true;
    }
    bool decode(const unsigned char* in, int16_t* out) override {
        for (int i = 0; i < samples; ++i) out[i] = muDecode(in[i]);
        return true;
    }
};

// ---------------------------------------------------------------------------
// IMA ADPCM.  Payload: predictor (int16, little-endian), step index, a zero
// byte, then two samples per byte, the earlier one in the low nibble.

const int kImaSteps[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kImaMaxIndex = (int)(sizeof(kImaSteps) / sizeof(kImaSteps[0])) - 1;
static_assert(sizeof(kImaSteps) / sizeof(kImaSteps[0]) == 89, "IMA step table");
// Indexed by the whole nibble. The sign bit does not matter, so both halves are alike: small
// differences lower the step index by one, large ones raise it quickly.
const int kImaIndexShift[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The predictor and step index that both directions must keep identical. Encoder and decoder
// change them only through apply, once the starting values are set, so the same nibbles lead to
// the same samples.
struct ImaState {
    int predictor = 0;
    int index = 0;

    // The step that a nibble makes; updates the state.
    void apply(int nibble) {
        int step = kImaSteps[index];
        // An eighth of the step is added whatever the nibble, so the rebuilt difference falls
        // inside the interval that the nibble stands for and not at its lower edge.
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor += (nibble & 8) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        // The clamp keeps the index inside the step table for the next nibble.
        index = std::clamp(index + kImaIndexShift[nibble], 0, kImaMaxIndex);
    }
    // Quantizes the difference from the predictor against the step, its half and its quarter. From
    // the zero state, sample 10 meets step 7: bit 4 leaves 3, bit 2 leaves 0, so the nibble is 6.
    // Then apply moves the predictor to 10 and the index to 6.
    int encodeOne(int sample) {
        int diff = sample - predictor;
        int nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        int step = kImaSteps[index];
        if (diff >= step) {
            nibble |= 4;
            diff -= step;
        }
        step >>= 1;
        if (diff >= step) {
            nibble |= 2;
            diff -= step;
        }
        step >>= 1;
        if (diff >= step) nibble |= 1;
        // Follows the decoder's rebuilt value, not the true sample, so that quantizing errors do
        // not add up between the two sides.
        apply(nibble);
        return nibble;
    }
};

class AdpcmCodec : public nVoiceFrameCodec {
public:
    AdpcmCodec() : nVoiceFrameCodec(160, 4 + 80) {}
    bool encode(const int16_t* in, unsigned char* out) override {
        // The state is stored before the frame is coded, since the decoder has to start from the
        // values the first nibble was computed against. The encoder's own state runs on into the
        // next frame.
        out[0] = (unsigned char)(enc.predictor & 0xFF);
        out[1] = (unsigned char)((enc.predictor >> 8) & 0xFF);
        out[2] = (unsigned char)enc.index;
        out[3] = 0;
        for (int i = 0; i < samples; i += 2) {
            int lo = enc.encodeOne(in[i]);
            int hi = enc.encodeOne(in[i + 1]);
            out[4 + i / 2] = (unsigned char)(lo | (hi << 4));
        }
        return true;
    }
    bool decode(const unsigned char* in, int16_t* out) override {
        // A fresh state for each payload, filled from its first bytes: a lost packet does not
        // disturb the next, and enc is left untouched.
        ImaState st;
        // The cast to int16_t brings the sign back: bytes 0xFF 0xFF become -1, not 65535.
        st.predictor = (int16_t)(in[0] | (in[1] << 8));
        st.index = in[2];
        // The index comes from the packet and is used to read the step table, so it must be at
        // most 88 before the first apply.
        if (st.index > kImaMaxIndex || in[3] != 0) return false;
        for (int i = 0; i < samples; i += 2) {
            unsigned char b = in[4 + i / 2];
            st.apply(b & 0x0F);
            out[i] = (int16_t)st.predictor;
            st.apply(b >> 4);
            out[i + 1] = (int16_t)st.predictor;
        }
        return true;
    }

private:
    ImaState enc;
};

// ---------------------------------------------------------------------------
// GSM 06.10

class GsmCodec : public nVoiceFrameCodec {
public:
    GsmCodec() : nVoiceFrameCodec(160, 33) {}
    ~GsmCodec() override {
        if (encState) gsm_destroy(encState);
        if (decState) gsm_destroy(decState);
    }
    bool encode(const int16_t* in, unsigned char* out) override {
        // Each direction makes its libgsm state on first use, so an object that only encodes never
        // holds a decoder state. The destructor frees whichever exist.
        if (!encState && !(encState = gsm_create())) return false;
        gsm_signal frame[160];
        // Copied because gsm_encode takes a pointer to non-const samples.
        memcpy(frame, in, sizeof frame);
        gsm_encode(encState, frame, out);
        return true;
    }
    bool decode(const unsigned char* in, int16_t* out) override {
        if (!decState && !(decState = gsm_create())) return false;
        gsm_byte frame[33];
        memcpy(frame, in, sizeof frame);
        gsm_signal pcm[160];
        // libgsm returns non-zero when the frame lacks its signature nibble. The output buffer is
        // filled only after success.
        if (gsm_decode(decState, frame, pcm) != 0) return false;
        memcpy(out, pcm, sizeof pcm);
        return true;
    }

private:
    gsm encState = nullptr;
    gsm decState = nullptr;
};

// ---------------------------------------------------------------------------
// codec2

class Codec2Codec : public nVoiceFrameCodec {
public:
    Codec2Codec(int mode, int s, int b) : nVoiceFrameCodec(s, b), mode(mode) {}
    ~Codec2Codec() override {
        if (encState) codec2_destroy(encState);
        if (decState) codec2_destroy(decState);
    }
    bool encode(const int16_t* in, unsigned char* out) override {
        if (!encState && !(encState = make())) return false;
        // Sized for the longest frame in the codec table, 320 samples; a mode with longer frames
        // needs a larger buffer here.
        short frame[320];
        memcpy(frame, in, (size_t)samples * sizeof(short));
        codec2_encode(encState, out, frame);
        return true;
    }
    bool decode(const unsigned char* in, int16_t* out) override {
        if (!decState && !(decState = make())) return false;
        codec2_decode(decState, out, in);
        return true;
    }

private:
    // Compares the library's frame and payload sizes with those from the codec table. The buffers
    // are sized by the table, so a mismatch would let codec2 read or write past them; it is
    // treated as a failed creation instead.
    CODEC2* make() {
        CODEC2* c = codec2_create(mode);
        if (c && (codec2_samples_per_frame(c) != samples || codec2_bytes_per_frame(c) != bytes)) {
            codec2_destroy(c);
            c = nullptr;
        }
        return c;
    }
    int mode;
    CODEC2* encState = nullptr;
    CODEC2* decState = nullptr;
};

// ---------------------------------------------------------------------------
// Speex narrowband in a fixed sub-mode (constant bit rate: 2 is 5950 bit/s,
// 8 is 3950, 1 is 2150): every frame has the same number of bits, written with Speex's terminator and padded with
// zeros to the payload length.

class SpeexCodec : public nVoiceFrameCodec {
public:
    SpeexCodec(int subMode, int b) : nVoiceFrameCodec(160, b), subMode(subMode) {}
    ~SpeexCodec() override {
        if (encState) {
            speex_encoder_destroy(encState);
            // The bit buffers are initialized together with their coder state, so they may be
            // destroyed only when that state exists.
            speex_bits_destroy(&encBits);
        }
        if (decState) {
            speex_decoder_destroy(decState);
            speex_bits_destroy(&decBits);
        }
    }
    bool encode(const int16_t* in, unsigned char* out) override {
        if (!encState) {
            encState = speex_encoder_init(&speex_nb_mode);
            if (!encState) return false;
            int m = subMode;
            speex_encoder_ctl(encState, SPEEX_SET_MODE, &m);
            speex_bits_init(&encBits);
        }
        spx_int16_t frame[160];
        memcpy(frame, in, sizeof frame);
        // The bit buffer is reused, so the previous frame's bits must go before new ones are
        // added.
        speex_bits_reset(&encBits);
        speex_encode_int(encState, frame, &encBits);
        speex_bits_insert_terminator(&encBits);
        // At 20 ms a frame, 5950 bit/s makes 119 bits, which fill 15 bytes with the terminator;
        // 3950 makes 79 bits in 10 bytes and 2150 makes 43 in 6.
        if (speex_bits_nbytes(&encBits) > bytes) return false;
        memset(out, 0, (size_t)bytes);
        speex_bits_write(&encBits, reinterpret_cast<char*>(out), bytes);
        return true;
    }
    bool decode(const unsigned char* in, int16_t* out) override {
        // A frame of ours starts with the narrowband flag (0) and its
        // sub-mode in the next four bits; anything else is no frame of this
        // codec (and would make Speex complain on the standard error).
        if ((in[0] >> 3) != subMode) return false;
        if (!decState) {
            decState = speex_decoder_init(&speex_nb_mode);
            if (!decState) return false;
            speex_bits_init(&decBits);
        }
        char frame[64];
        memcpy(frame, in, (size_t)bytes);
        // Replaces whatever the last packet left in the bit buffer, while decState keeps the
        // speech history from frame to frame.
        speex_bits_read_from(&decBits, frame, bytes);
        spx_int16_t pcm[160];
        if (speex_decode_int(decState, &decBits, pcm) != 0) return false;
        memcpy(out, pcm, sizeof pcm);
        return true;
    }

private:
    int subMode;
    void* encState = nullptr;
    void* decState = nullptr;
    SpeexBits encBits;
    SpeexBits decBits;
};

}  // namespace

// The codec2 and Speex coders get their sizes from the table, while GSM, ADPCM and G.711 state
// theirs in their constructors. Those must agree with the table, because the encoder sizes packets
// from the coder and the packet check from the table.
std::unique_ptr<nVoiceFrameCodec> nVoiceFrameCodec::Create(int id) {
    // Frame and payload sizes come from the codec table (nvoice.cc).
    const int s = nVoiceFrameSamples(id);
    // An unknown id makes this -3, which goes unused because the switch then returns null.
    const int b = nVoicePacketBytes(id) - N_VOICE_HEADER_BYTES;
    switch (id) {
    case N_VOICE_LPC10: return std::make_unique<Codec2Codec>(CODEC2_MODE_2400, s, b);
    case N_VOICE_LPC: return std::make_unique<Codec2Codec>(CODEC2_MODE_3200, s, b);
    case N_VOICE_GSM: return std::make_unique<GsmCodec>();
    case N_VOICE_ADPCM: return std::make_unique<AdpcmCodec>();
    case N_VOICE_G711: return std::make_unique<G711Codec>();
    case N_VOICE_OLPC14: return std::make_unique<Codec2Codec>(CODEC2_MODE_1400, s, b);
    case N_VOICE_OLPC18: return std::make_unique<Codec2Codec>(CODEC2_MODE_1600, s, b);
    // The first argument is the Speex sub-mode, which decode also expects to find in the first
    // payload byte.
    case N_VOICE_CELP45: return std::make_unique<SpeexCodec>(2, b);
    case N_VOICE_CELP30: return std::make_unique<SpeexCodec>(8, b);
    case N_VOICE_CELP23: return std::make_unique<SpeexCodec>(1, b);
    default: return nullptr;
    }
}
