// The voice codec layer: the codec table against the real codecs, packet
// headers and their checks, sequence numbers, decoding bad payloads, the
// level detector and the rate converter.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test/ntone.h"
#include "voice/nvoice.h"

namespace {

struct CodecCase {
    const char* name;
    int id;
    int frameSamples;
    int packetBytes;
};

const CodecCase kCodecCases[] = {
    {"lpc10", 1, 160, 9},   {"lpc", 2, 160, 11},     {"gsm", 3, 160, 36},     {"adpcm", 4, 160, 87},
    {"g711", 5, 160, 163},  {"olpc14", 6, 320, 10},  {"olpc18", 7, 320, 11},  {"celp45", 8, 160, 18},
    {"celp30", 9, 160, 13}, {"celp23", 10, 160, 9},
};

// Encode a whole signal frame by frame and decode it again.
std::vector<int16_t> roundTrip(int id, const std::vector<int16_t>& in, std::vector<int>* lengths = nullptr) {
    nVoiceEncoder enc;
    const int spf = enc.SetCodec(id);
    nVoiceDecoder dec;
    std::vector<int16_t> out;
    unsigned char pkt[512];
    int16_t pcm[1024];
    for (size_t at = 0; at + (size_t)spf <= in.size(); at += (size_t)spf) {
        int len = enc.Encode(in.data() + at, spf, pkt, sizeof pkt);
        if (lengths) lengths->push_back(len);
        int n = dec.Decode(pkt, len, pcm, 1024);
        out.insert(out.end(), pcm, pcm + n);
    }
    return out;
}

}  // namespace

TEST(VoiceCodec, TableNamesAndSizesMatchTheCodecs) {
    for (const CodecCase& c : kCodecCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nVoiceCodecFromName(c.name), c.id);
        EXPECT_STREQ(nVoiceCodecName(c.id), c.name);
        EXPECT_EQ(nVoiceFrameSamples(c.id), c.frameSamples);
        EXPECT_EQ(nVoicePacketBytes(c.id), c.packetBytes);
        // The real coder honours the table: every packet of a varied signal
        // has the codec's one length and is a voice packet.
        std::vector<int16_t> in = ntone::sine(300.0, 8000, c.frameSamples * 12, 12000.0);
        for (size_t i = 0; i < in.size(); i += 7) in[i] = (int16_t)(in[i] / 2 + (int)(i % 97) * 40);
        std::vector<int> lengths;
        std::vector<int16_t> out = roundTrip(c.id, in, &lengths);
        ASSERT_EQ(lengths.size(), 12u);
        for (int len : lengths) EXPECT_EQ(len, c.packetBytes);
        EXPECT_EQ(out.size(), in.size());
    }
    EXPECT_EQ(nVoiceCodecFromName("GSM"), N_VOICE_GSM);
    EXPECT_EQ(nVoiceCodecFromName("Celp23"), N_VOICE_CELP23);
    for (const char* bad : {"", "opus", "gsm ", "lpc1"}) EXPECT_EQ(nVoiceCodecFromName(bad), 0) << bad;
    for (int bad : {0, -1, 11, 31}) {
        EXPECT_EQ(nVoiceFrameSamples(bad), 0);
        EXPECT_EQ(nVoicePacketBytes(bad), 0);
        EXPECT_STREQ(nVoiceCodecName(bad), "");
    }
}

TEST(VoiceCodec, VoicedSoundKeepsItsPitchThroughEveryCodec) {
    // Codecs delay and shape the signal; the pitch of a steady voiced sound
    // must come through.  The first frames (the coders settling) are
    // skipped.
    const std::vector<int16_t> in = ntone::voiced(140.0, 8000, 8000);
    ASSERT_NEAR(ntone::pitch(in, 8000), 140.0, 2.0);
    for (const CodecCase& c : kCodecCases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> out = roundTrip(c.id, in);
        ASSERT_GE(out.size(), 6400u);
        std::vector<int16_t> steady(out.begin() + 1600, out.end());
        EXPECT_NEAR(ntone::pitch(steady, 8000), 140.0, 140.0 * 0.05);
        EXPECT_GT(ntone::rms(steady), ntone::rms(in) * 0.3);
    }
}

TEST(VoiceCodec, ToneKeepsItsPitchThroughTheWaveformCodecs) {
    // A 440 Hz whistle is above the pitch range of the vocoders (LPC
    // family, low-rate CELP); gsm and the waveform coders keep it.
    const std::vector<int16_t> in = ntone::sine(440.0, 8000, 8000, 10000.0);
    for (int id : {N_VOICE_GSM, N_VOICE_ADPCM, N_VOICE_G711, N_VOICE_CELP45}) {
        SCOPED_TRACE(nVoiceCodecName(id));
        std::vector<int16_t> out = roundTrip(id, in);
        ASSERT_GE(out.size(), 6400u);
        std::vector<int16_t> steady(out.begin() + 1600, out.end());
        EXPECT_NEAR(ntone::frequency(steady, 8000), 440.0, 440.0 * 0.01);
        EXPECT_GT(ntone::rms(steady), 3000.0);
    }
}

TEST(VoiceCodec, WaveformCodersStayCloseToTheInput) {
    const std::vector<int16_t> in = ntone::sine(440.0, 8000, 1600, 10000.0);
    for (int id : {N_VOICE_G711, N_VOICE_ADPCM}) {
        std::vector<int16_t> out = roundTrip(id, in);
        ASSERT_EQ(out.size(), in.size());
        double err = 0.0;
        for (size_t i = 320; i < in.size(); ++i) err = std::max(err, std::fabs((double)out[i] - in[i]));
        EXPECT_LT(err, id == N_VOICE_G711 ? 400.0 : 1500.0) << nVoiceCodecName(id);
    }
}

TEST(VoicePacket, HeaderCarriesMarkCodecAndSequence) {
    nVoiceEncoder enc;
    ASSERT_EQ(enc.GetCodec(), N_VOICE_GSM);
    std::vector<int16_t> frame(160, 0);
    unsigned char pkt[64];
    for (int expect : {0, 1, 2}) {
        ASSERT_EQ(enc.Encode(frame.data(), 160, pkt, sizeof pkt), 36);
        EXPECT_EQ(pkt[0], 0xC0 | N_VOICE_GSM);
        EXPECT_EQ(nVoicePacketSequence(pkt, 36), expect);
    }
    enc.ResetSequence();
    enc.Encode(frame.data(), 160, pkt, sizeof pkt);
    EXPECT_EQ(nVoicePacketSequence(pkt, 36), 0);
    // The counter is 16 bits, big-endian on the wire, and wraps.
    for (int i = 0; i < 65535; ++i) enc.Encode(frame.data(), 160, pkt, sizeof pkt);
    EXPECT_EQ(pkt[1], 0xFF);
    EXPECT_EQ(pkt[2], 0xFF);
    enc.Encode(frame.data(), 160, pkt, sizeof pkt);
    EXPECT_EQ(nVoicePacketSequence(pkt, 36), 0);
}

TEST(VoicePacket, EncoderRefusesWrongFramesAndSmallBuffers) {
    nVoiceEncoder enc;
    std::vector<int16_t> frame(320, 0);
    unsigned char pkt[512];
    EXPECT_EQ(enc.Encode(frame.data(), 159, pkt, sizeof pkt), 0);
    EXPECT_EQ(enc.Encode(frame.data(), 160, pkt, 35), 0);
    EXPECT_EQ(enc.Encode(nullptr, 160, pkt, sizeof pkt), 0);
    EXPECT_EQ(enc.GetSequence(), 0) << "a refused frame uses no number";
    EXPECT_EQ(enc.SetCodec(99), 0);
    EXPECT_EQ(enc.GetCodec(), N_VOICE_GSM) << "an unknown id keeps the codec";
    EXPECT_EQ(enc.SetCodec(N_VOICE_OLPC14), 320);
    EXPECT_EQ(enc.Encode(frame.data(), 320, pkt, sizeof pkt), 10);
    EXPECT_EQ(nVoicePacketSamples(pkt, 10), 320);
}

TEST(VoicePacket, IsVoiceRejectsWhatIsNotAWholePacket) {
    nVoiceEncoder enc;
    std::vector<int16_t> frame(160, 100);
    unsigned char good[64];
    ASSERT_EQ(enc.Encode(frame.data(), 160, good, sizeof good), 36);
    ASSERT_TRUE(nVoiceIsVoice(good, 36));

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0xC3}},
        {"header only", {0xC3, 0, 1}},
        {"one short", std::vector<unsigned char>(good, good + 35)},
        {"one long", [&] { std::vector<unsigned char> v(good, good + 36); v.push_back(0); return v; }()},
        {"no voice mark", [&] { std::vector<unsigned char> v(good, good + 36); v[0] = 0x43; return v; }()},
        {"no sequence flag", [&] { std::vector<unsigned char> v(good, good + 36); v[0] = 0x83; return v; }()},
        {"reserved bit", [&] { std::vector<unsigned char> v(good, good + 36); v[0] = 0xE3; return v; }()},
        {"codec 0", [&] { std::vector<unsigned char> v(good, good + 36); v[0] = 0xC0; return v; }()},
        {"codec 11", [&] { std::vector<unsigned char> v(good, good + 36); v[0] = 0xCB; return v; }()},
        {"length of another codec", [&] { std::vector<unsigned char> v(good, good + 36); v[0] = 0xC5; return v; }()},
    };
    nVoiceDecoder dec;
    int16_t pcm[1024];
    for (const Case& c : cases) {
        EXPECT_FALSE(nVoiceIsVoice(c.bytes.data(), (int)c.bytes.size())) << c.what;
        EXPECT_EQ(dec.Decode(c.bytes.data(), (int)c.bytes.size(), pcm, 1024), 0) << c.what;
        EXPECT_EQ(nVoicePacketSamples(c.bytes.data(), (int)c.bytes.size()), 0) << c.what;
    }
    EXPECT_EQ(nVoicePacketSamples(good, 36), 160);
    EXPECT_FALSE(nVoiceIsVoice(nullptr, 36));
    EXPECT_EQ(nVoicePacketSequence(good, 2), -1);
    EXPECT_EQ(dec.Decode(good, 36, pcm, 159), 0) << "output too small";
    EXPECT_EQ(dec.Decode(good, 36, pcm, 160), 160);
}

TEST(VoicePacket, DecoderRejectsBadPayloadsAndFollowsCodecChanges) {
    // An ADPCM packet whose step index is out of range, and a GSM frame
    // without its signature nibble, are refused.
    nVoiceEncoder enc;
    enc.SetCodec(N_VOICE_ADPCM);
    std::vector<int16_t> frame = ntone::sine(500.0, 8000, 160);
    unsigned char pkt[512];
    ASSERT_EQ(enc.Encode(frame.data(), 160, pkt, sizeof pkt), 87);
    nVoiceDecoder dec;
    int16_t pcm[1024];
    EXPECT_EQ(dec.Decode(pkt, 87, pcm, 1024), 160);
    pkt[3 + 2] = 89;
    EXPECT_EQ(dec.Decode(pkt, 87, pcm, 1024), 0);

    enc.SetCodec(N_VOICE_GSM);
    ASSERT_EQ(enc.Encode(frame.data(), 160, pkt, sizeof pkt), 36);
    EXPECT_EQ(dec.Decode(pkt, 36, pcm, 1024), 160) << "one decoder takes a new codec";
    pkt[3] = 0x00;
    EXPECT_EQ(dec.Decode(pkt, 36, pcm, 1024), 0);

    // A CELP frame must be a narrowband frame of the codec's own sub-mode.
    enc.SetCodec(N_VOICE_CELP45);
    ASSERT_EQ(enc.Encode(frame.data(), 160, pkt, sizeof pkt), 18);
    EXPECT_EQ(dec.Decode(pkt, 18, pcm, 1024), 160);
    pkt[3] |= 0x80;   // the wideband flag
    EXPECT_EQ(dec.Decode(pkt, 18, pcm, 1024), 0);
    pkt[3] = (unsigned char)((pkt[3] & 0x07) | (8 << 3));   // another sub-mode
    EXPECT_EQ(dec.Decode(pkt, 18, pcm, 1024), 0);
}

TEST(VoiceDetector, LevelAndHangover) {
    nVoiceLevelDetector vad;   // level 400, hang-over 6000 samples
    const std::vector<int16_t> quiet(160, 300);
    const std::vector<int16_t> loud(160, 400);
    EXPECT_FALSE(vad.IsSpeech(quiet.data(), 160));
    EXPECT_TRUE(vad.IsSpeech(loud.data(), 160));
    // Frames starting within 6000 samples after the loud one: 0, 160, ...
    // 5920 (38 frames); the one at 6080 is quiet again.
    int speech = 0;
    for (int i = 0; i < 50; ++i) speech += vad.IsSpeech(quiet.data(), 160) ? 1 : 0;
    EXPECT_EQ(speech, 38);
    EXPECT_FALSE(vad.IsSpeech(quiet.data(), 160));
    // A level just under the threshold, loud peaks of opposite sign: RMS.
    std::vector<int16_t> alt(160);
    for (size_t i = 0; i < alt.size(); ++i) alt[i] = (int16_t)((i % 2) ? 399 : -399);
    EXPECT_FALSE(vad.IsSpeech(alt.data(), 160));
    EXPECT_FALSE(vad.IsSpeech(nullptr, 160));
}

TEST(RateConverter, BlocksJoinAsOneStreamAndKeepThePitch) {
    const std::vector<int16_t> in = ntone::sine(440.0, 8000, 8000);
    // All at once.
    nRateConverter a(8000, 44100);
    std::vector<int16_t> whole((size_t)a.MaxOutput((int)in.size()));
    int n = (int)in.size(), m = (int)whole.size();
    a.Flow(in.data(), &n, whole.data(), &m);
    EXPECT_EQ(n, (int)in.size()) << "all input consumed";
    whole.resize((size_t)m);
    EXPECT_NEAR(m, 44100, 2);
    EXPECT_NEAR(ntone::frequency(whole, 44100), 440.0, 1.0);

    // The same in blocks of uneven size gives the same samples.
    nRateConverter b(8000, 44100);
    std::vector<int16_t> pieces;
    int16_t buf[30000];
    for (size_t at = 0; at < in.size();) {
        int k = std::min<int>((int)(in.size() - at), 1 + (int)(at % 317));
        int cap = 30000;
        int used = k;
        b.Flow(in.data() + at, &used, buf, &cap);
        ASSERT_EQ(used, k);
        pieces.insert(pieces.end(), buf, buf + cap);
        at += (size_t)k;
    }
    EXPECT_EQ(pieces, whole);

    // A full output stops early; the rest goes on without a seam.
    nRateConverter c(8000, 44100);
    std::vector<int16_t> limited;
    size_t at = 0;
    while (at < in.size()) {
        int used = (int)(in.size() - at);
        int cap = 1000;
        c.Flow(in.data() + at, &used, buf, &cap);
        limited.insert(limited.end(), buf, buf + cap);
        at += (size_t)used;
        ASSERT_TRUE(used > 0 || cap > 0);
    }
    EXPECT_EQ(limited, whole);
}
