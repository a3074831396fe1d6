// The codec table, voice packet headers, encoder and decoder states, the
// level detector and the rate converter.

#include "voice/nvoice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Turns frames of speech into packets and back, decides which frames count as speech, and changes
// sample rates. The table here fixes the sizes of each codec, and the packet checks work from it.
// An encoder hands one frame to its frame coder and then puts the header in front; a decoder
// checks the whole packet first and picks the coder by the id in the header. Coders may carry
// state between frames, so the packets of one stream belong in one decoder, in order.
struct CodecSpec {
    const char* name;
    int frameSamples;
    int payloadBytes;
};

// Indexed by codec id (0 unused).
const CodecSpec kCodecs[N_VOICE_NUM_CODECS + 1] = {
    {"", 0, 0},
    {"lpc10", 160, 6},
    {"lpc", 160, 8},
    {"gsm", 160, 33},
    {"adpcm", 160, 84},
    {"g711", 160, 160},
    {"olpc14", 320, 7},
    {"olpc18", 320, 8},
    {"celp45", 160, 15},
    {"celp30", 160, 10},
    {"celp23", 160, 6},
};

const unsigned char kVoiceMark = 0x80;
const unsigned char kSequenceFlag = 0x40;
const unsigned char kMarkMask = 0xE0;
const unsigned char kIdMask = 0x1F;

// Guards the table lookups: an id taken from a header can be 0 to 31, but only 1 to 10 name a
// codec.
bool knownId(int id) { return id >= 1 && id <= N_VOICE_NUM_CODECS; }

}  // namespace

int nVoiceCodecFromName(const std::string& name) {
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    for (int id = 1; id <= N_VOICE_NUM_CODECS; ++id) {
        if (lower == kCodecs[id].name) return id;
    }
    return 0;
}

const char* nVoiceCodecName(int id) { return knownId(id) ? kCodecs[id].name : ""; }

int nVoiceFrameSamples(int id) { return knownId(id) ? kCodecs[id].frameSamples : 0; }

// An unknown id gives 0 and not the bare header size, so a caller can tell it from a real length.
int nVoicePacketBytes(int id) { return knownId(id) ? N_VOICE_HEADER_BYTES + kCodecs[id].payloadBytes : 0; }

bool nVoiceIsVoice(const unsigned char* packet, int length) {
    if (!packet || length < N_VOICE_HEADER_BYTES) return false;
    // The mask keeps the reserved bit 0x20 in the comparison: 0xC3 passes as 0xC0, while 0xE3
    // stays 0xE0 and is refused.
    if ((packet[0] & kMarkMask) != (kVoiceMark | kSequenceFlag)) return false;
    int id = packet[0] & kIdMask;
    return knownId(id) && length == nVoicePacketBytes(id);
}

int nVoicePacketSequence(const unsigned char* packet, int length) {
    // Looks only at the sequence flag and the header size, not at the codec id or full length.
    // Bytes 1 and 2 of 0x01 0x02 give 258.
    if (!packet || length < N_VOICE_HEADER_BYTES || !(packet[0] & kSequenceFlag)) return -1;
    return packet[1] * 256 + packet[2];
}

int nVoicePacketSamples(const unsigned char* packet, int length) {
    return nVoiceIsVoice(packet, length) ? nVoiceFrameSamples(packet[0] & kIdMask) : 0;
}

// ---------------------------------------------------------------------------
// Encoder

nVoiceEncoder::nVoiceEncoder() { SetCodec(N_VOICE_GSM); }

nVoiceEncoder::~nVoiceEncoder() = default;

// Choosing the current codec again keeps its coder state. A new coder is made before the old one
// is dropped, so a failure leaves the encoder usable. The sequence number runs on across a change
// of codec.
int nVoiceEncoder::SetCodec(int id) {
    if (!knownId(id)) return 0;
    if (id != codecId || !codec) {
        auto c = nVoiceFrameCodec::Create(id);
        if (!c) return 0;
        codec = std::move(c);
        codecId = id;
    }
    return codec->frameSamples();
}

int nVoiceEncoder::GetFrameSamples() const { return codec ? codec->frameSamples() : 0; }

int nVoiceEncoder::Encode(const int16_t* samples, int numSamples, unsigned char* packet, int capacity) {
    if (!codec || !samples || !packet || numSamples != codec->frameSamples()) return 0;
    const int length = N_VOICE_HEADER_BYTES + codec->payloadBytes();
    if (capacity < length) return 0;
    // The header is written and the number used up only after the coder succeeds, so a refused
    // frame leaves no gap in the sequence.
    if (!codec->encode(samples, packet + N_VOICE_HEADER_BYTES)) return 0;
    packet[0] = (unsigned char)(kVoiceMark | kSequenceFlag | codecId);
    packet[1] = (unsigned char)(sequence >> 8);
    packet[2] = (unsigned char)(sequence & 0xFF);
    ++sequence;
    return length;
}

// ---------------------------------------------------------------------------
// Decoder

nVoiceDecoder::nVoiceDecoder() = default;

nVoiceDecoder::~nVoiceDecoder() = default;

int nVoiceDecoder::Decode(const unsigned char* packet, int length, int16_t* samples, int capacity) {
    if (!samples || !nVoiceIsVoice(packet, length)) return 0;
    const int id = packet[0] & kIdMask;
    if (id != codecId || !codec) {
        codec = nVoiceFrameCodec::Create(id);
        // Id 0 after a failed creation matches no valid packet, so the next one tries again.
        codecId = codec ? id : 0;
        if (!codec) return 0;
    }
    // Checked before decoding, so that a buffer that is too small does not advance the codec
    // state.
    if (capacity < codec->frameSamples()) return 0;
    if (!codec->decode(packet + N_VOICE_HEADER_BYTES, samples)) return 0;
    return codec->frameSamples();
}

// ---------------------------------------------------------------------------
// Level detector

nVoiceLevelDetector::nVoiceLevelDetector(int hangoverSamples, int lvl)
    : hangover(std::max(0, hangoverSamples)), level((double)lvl) {}

bool nVoiceLevelDetector::IsSpeech(const int16_t* samples, int numSamples) {
    if (!samples || numSamples <= 0) return false;
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i) sum += (double)samples[i] * (double)samples[i];
    const double rms = std::sqrt(sum / numSamples);
    if (rms >= level) {
        hangLeft = hangover;
        return true;
    }
    // The hang-over is tested before it is reduced, so a frame that starts inside it counts whole.
    // With a hang-over of 200 and quiet frames of 160, the first leaves 40, the second leaves -120
    // and the third is not speech.
    if (hangLeft > 0) {
        hangLeft -= numSamples;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Rate converter

nRateConverter::nRateConverter(int in, int out)
    : inRate(std::max(1, in)), outRate(std::max(1, out)), step((double)inRate / (double)outRate) {}

void nRateConverter::Reset() {
    pos = 0.0;
    last = 0;
}

int nRateConverter::MaxOutput(int n) const {
    if (n <= 0) return 0;
    // From 8000 to 16000 the step is 0.5, so 80 input samples give a bound of 161.
    return (int)std::ceil((double)n / step) + 1;
}

// Walks the gaps between neighbouring input samples. From 8000 to 16000, starting fresh, inputs
// 100 and 200 give 0, 50, 100, 150. When the step is above 1, some gaps yield no output and pos
// only drops by 1.
void nRateConverter::Flow(const int16_t* in, int* inCount, int16_t* out, int* outCount) {
    const int n = (in && inCount) ? std::max(0, *inCount) : 0;
    const int cap = (out && outCount) ? std::max(0, *outCount) : 0;
    int o = 0;
    int i = 0;
    // Outputs between the last input sample (at 0) and the next one (at 1);
    // an output that did not fit leaves pos where it was, so the next call
    // goes on from there.
    for (; i < n; ++i) {
        const double cur = in[i];
        const double prev = last;
        bool full = false;
        while (pos < 1.0) {
            if (o >= cap) {
                full = true;
                break;
            }
            double v = prev + (cur - prev) * pos;
            out[o++] = (int16_t)std::lrint(std::clamp(v, -32768.0, 32767.0));
            pos += step;
        }
        // Leaves before i and last move on, so the current sample counts as not consumed and the
        // caller must pass it again first in the next call.
        if (full) break;
        pos -= 1.0;
        last = in[i];
    }
    if (inCount) *inCount = i;
    if (outCount) *outCount = o;
}
