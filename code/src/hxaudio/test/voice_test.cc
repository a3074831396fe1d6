// The voice server: cutting the microphone into frames and encoding the
// speech ones, the per-sender caches (non-voice pieces, duplicates, the
// limit, the wrap of the counter), decoding on read, stream names, codec
// selection, the indicators, and three threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hxaudio/hxaudioinputserver.h"
#include "hxaudio/hxhawkvoiceserver.h"
#include "hxaudiotest.h"
#include "hxgui/hxwlabel.h"
#include "test/ntone.h"
#include "scene/n3dnode.h"
#include "voice/nvoice.h"

namespace {

// Answers from a script, one answer per frame, and notes the first sample
// of every frame it was shown.
class ScriptedDetector : public nVoiceDetector {
public:
    explicit ScriptedDetector(std::vector<bool> a, std::vector<int>* seen) : answers(std::move(a)), seen(seen) {}
    bool IsSpeech(const int16_t* samples, int) override {
        seen->push_back(samples[0]);
        return next < answers.size() ? answers[next++] : false;
    }

private:
    std::vector<bool> answers;
    size_t next = 0;
    std::vector<int>* seen;
};

// Encodes into packets that are not voice packets.
class BrokenEncoder : public nVoiceEncoder {
public:
    int Encode(const int16_t*, int, unsigned char* packet, int) override {
        memset(packet, 0, 36);
        return 36;
    }
};

// Frame k (1-based) of 160 samples: a tone whose first sample is k * 100.
std::vector<int16_t> frame(int k) {
    std::vector<int16_t> f = ntone::sine(300.0 + 40.0 * k, 8000, 160, 6000.0);
    f[0] = (int16_t)(k * 100);
    return f;
}

// Voice packets of sender-side sequence numbers, each encoding a 440 Hz
// frame (a tone that goes on from packet to packet).
std::vector<unsigned char> packets(const std::vector<int>& sequences, int* packetBytes = nullptr) {
    nVoiceEncoder enc;
    std::vector<unsigned char> out;
    const std::vector<int16_t> tone = ntone::sine(440.0, 8000, 160 * (int)sequences.size(), 8000.0);
    unsigned char p[64];
    for (size_t i = 0; i < sequences.size(); ++i) {
        int len = enc.Encode(tone.data() + i * 160, 160, p, sizeof p);
        p[1] = (unsigned char)(sequences[i] >> 8);
        p[2] = (unsigned char)(sequences[i] & 0xFF);
        out.insert(out.end(), p, p + len);
        if (packetBytes) *packetBytes = len;
    }
    return out;
}

// Where the sound ends: one past the last sample that is not 0.
size_t soundEnd(const std::vector<int16_t>& s) {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == 0) --end;
    return end;
}

}  // namespace

class VoiceTest : public HxAudioTest {
protected:
    void makeServers(bool withMicrophone = true) {
        if (withMicrophone) {
            useFakeMicrophone(std::vector<int16_t>(160, 0), &fake);
            in = make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
        }
        voice = make<hxHawkVoiceServer>("hxhawkvoiceserver", "/sys/servers/hawkvoice");
        useReadClock();
    }
    // The voice server's clock runs with what is read: a read of n samples
    // takes the time they play.
    void useReadClock() {
        voice->setClock([this] { return now; });
    }
    // Put frames first..last into the capture ring (as if recorded).
    void record(int first, int last) {
        in->getBufferSize();
        for (int k = first; k <= last; ++k) ASSERT_EQ(in->getRing().write(frame(k).data(), 320), 320);
    }
    void cache(const std::vector<int>& sequences, int id) {
        std::vector<unsigned char> b = packets(sequences);
        voice->cachePackets(b.data(), (int)sequences.size(), (int)b.size(), id);
    }
    std::vector<int16_t> read(const char* stream, int samples) {
        std::vector<int16_t> out((size_t)samples, 1);
        EXPECT_EQ(voice->Read(out.data(), samples * 2, stream), samples * 2);
        now += samples / 44100.0;
        return out;
    }

    nFakeCapture* fake = nullptr;
    hxAudioInputServer* in = nullptr;
    hxHawkVoiceServer* voice = nullptr;
    double now = 0.0;
};

TEST_F(VoiceTest, EncodesAtMostAllButOneFrameAndOnlyTheSpeech) {
    makeServers();
    std::vector<int> seen;
    voice->setDetector(std::make_unique<ScriptedDetector>(
        std::vector<bool>{false, true, false, true, false, false, false, false, false}, &seen));
    unsigned char* bytes = nullptr;
    int count = -1, total = -1;
    // Less than two frames in the ring: nothing is read.
    record(1, 1);
    in->getRing().write(frame(2).data(), 160);
    voice->encodePackets(bytes, count, total);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(in->getBufferSize(), 480);

    // Ten frames: nine are read, the second and fourth are speech.
    in->getRing().reset();
    record(1, 10);
    voice->encodePackets(bytes, count, total);
    EXPECT_EQ(seen, (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900}));
    EXPECT_EQ(in->getBufferSize(), 320) << "one frame stays";
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(total, 72);
    // The encodings of frames 2 and 4, in that order, numbered 0 and 1.
    nVoiceEncoder ref;
    unsigned char expect[72];
    ref.Encode(frame(2).data(), 160, expect, 36);
    ref.Encode(frame(4).data(), 160, expect + 36, 36);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 72), std::vector<unsigned char>(expect, expect + 72));
    delete[] bytes;

}

TEST_F(VoiceTest, EncodingErrorsAndMissingMicrophoneGiveNothing) {
    makeServers(false);
    unsigned char* bytes = nullptr;
    int count = -1, total = -1;
    voice->encodePackets(bytes, count, total);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(total, 0);

    useFakeMicrophone(std::vector<int16_t>(160, 0), &fake);
    in = make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
    voice->setEncoder(std::make_unique<BrokenEncoder>());
    std::vector<int> seen;
    voice->setDetector(std::make_unique<ScriptedDetector>(std::vector<bool>(10, true), &seen));
    record(1, 5);
    ntest::LogCapture log;
    voice->encodePackets(bytes, count, total);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(log.contains("hxHawkVoiceServer::encodePackets():  error encoding packets!\n"));
}

TEST_F(VoiceTest, CachesVoicePacketsPerSender) {
    makeServers(false);
    ASSERT_TRUE(voice->addBuffer(3));
    ASSERT_TRUE(voice->addBuffer(7));

    // Three packets, the middle one not voice: the first and third stay.
    int len = 0;
    std::vector<unsigned char> b = packets({10, 11, 12}, &len);
    b[(size_t)len] = 0x00;
    voice->cachePackets(b.data(), 3, (int)b.size(), 3);
    EXPECT_EQ(voice->getCachedKeys(3), (std::vector<int>{10, 12}));
    EXPECT_TRUE(voice->getCachedKeys(7).empty()) << "another sender's cache is apart";

    // Blocks that are no blocks, and senders that are not live.
    voice->cachePackets(b.data(), 0, (int)b.size(), 3);
    voice->cachePackets(b.data(), 3, 0, 3);
    voice->cachePackets(nullptr, 3, (int)b.size(), 3);
    voice->cachePackets(b.data(), 2, 5, 3);   // pieces of 2 bytes: shorter than a header
    voice->cachePackets(b.data(), 1, len, 4);
    voice->cachePackets(b.data(), 1, len, 300);
    voice->cachePackets(b.data(), 1, len, -1);
    EXPECT_EQ(voice->getCachedKeys(3), (std::vector<int>{10, 12}));
    EXPECT_FALSE(voice->hasBuffer(4));

    // A 33rd packet drops the one with the smallest key.
    std::vector<int> seqs;
    for (int s = 100; s < 131; ++s) seqs.push_back(s);
    cache(seqs, 7);
    EXPECT_EQ(voice->getCachedKeys(7).size(), 31u);
    cache({99}, 7);
    EXPECT_EQ(voice->getCachedKeys(7).size(), 32u);
    cache({131}, 7);
    std::vector<int> keys = voice->getCachedKeys(7);
    ASSERT_EQ(keys.size(), 32u);
    EXPECT_EQ(keys.front(), 100);
    EXPECT_EQ(keys.back(), 131);
    EXPECT_EQ(voice->getCachedKeys(3), (std::vector<int>{10, 12}));
}

TEST_F(VoiceTest, DuplicateSequenceKeepsThePacketCachedFirst) {
    makeServers(false);
    voice->addBuffer(0);
    cache({5}, 0);
    // The same number again, carrying silence.
    nVoiceEncoder enc;
    std::vector<int16_t> quiet(160, 0);
    unsigned char p[64];
    int len = enc.Encode(quiet.data(), 160, p, sizeof p);
    p[1] = 0;
    p[2] = 5;
    voice->cachePackets(p, 1, len, 0);
    ASSERT_EQ(voice->getCachedKeys(0), (std::vector<int>{5}));
    EXPECT_EQ(voice->getNumReceived(0), 2);
    EXPECT_EQ(voice->getNumPlayed(0), 0);
    // A lone packet is held back while its spurt might go on, and plays
    // once it has waited as long as a spurt's start.
    std::vector<int16_t> out = read("voice.dyn", 7000);
    EXPECT_EQ(ntone::rms(out), 0.0);
    out = read("voice.dyn", 800);
    EXPECT_GT(ntone::rms(out), 1000.0) << "the tone, not the silence";
    EXPECT_EQ(voice->getNumPlayed(0), 1);
    EXPECT_GT(voice->getLevel(0), 3000.0f);
    // A new buffer for the sender counts from nothing.
    voice->addBuffer(0);
    EXPECT_EQ(run("/sys/servers/hawkvoice.getreceived 0"), "0");
    EXPECT_EQ(run("/sys/servers/hawkvoice.getplayed 0"), "0");
}

TEST_F(VoiceTest, WrapOfTheCounterKeepsThePlayingOrder) {
    makeServers(false);
    voice->addBuffer(2);
    ntest::LogCapture log;
    cache({65532, 65533}, 2);
    log.clear();
    cache({65534, 65535, 0, 1}, 2);
    EXPECT_EQ(log.text(), "@@@@@@@@@@@@@  Detected Wraparound    65535  0\n");
    EXPECT_EQ(voice->getCachedKeys(2), (std::vector<int>{-4, -3, -2, -1, 0, 1}));
    EXPECT_EQ(voice->getLastSequence(2), 1);
    // A late packet from before the wrap plays ahead of it.
    cache({65531}, 2);
    EXPECT_EQ(voice->getCachedKeys(2), (std::vector<int>{-5, -4, -3, -2, -1, 0, 1}));
    // Reading decodes in that order: no packet is reported skipped.
    log.clear();
    for (int i = 0; i < 7; ++i) read("VOIP_guest_2.dyn", 10000);
    EXPECT_TRUE(voice->getCachedKeys(2).empty());
    EXPECT_FALSE(log.contains("SKIPPED")) << log.text();
    EXPECT_FALSE(log.contains("NOT DECODED"));
}

TEST_F(VoiceTest, ASpurtStartsWithEnoughInHandAndReadsDecodeWhatTheBlockNeeds) {
    // Blocks of 25 ms, as the sound thread reads them; a packet gives
    // 20 ms (882 samples at 44100 Hz).
    const int block = 1102;
    makeServers(false);
    voice->addBuffer(12);
    voice->addBuffer(4);
    cache({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4);
    cache({1, 2, 3}, 12);
    // 200 ms in hand: the spurt plays at once, and the read decodes the two
    // packets that its block needs.
    std::vector<int16_t> out = read("VOIP_guest_4.dyn", block);
    EXPECT_GT(ntone::rms(out), 1000.0);
    EXPECT_EQ(voice->getCachedKeys(4), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(voice->getCachedKeys(12), (std::vector<int>{1, 2, 3})) << "the other sender's packets wait for its own stream";
    // A read longer than the rest plays it, then silence.
    out = read("VOIP_guest_4.dyn", 10000);
    EXPECT_TRUE(voice->getCachedKeys(4).empty());
    EXPECT_EQ(voice->getNumPlayed(4), 10);
    EXPECT_NEAR((double)soundEnd(out), 10 * 882.0 - block, 4.0);

    // 60 ms in hand: the spurt waits until what it holds and the time it
    // waited come to 150 ms (four blocks, 100 ms), then plays all of it.
    std::vector<int16_t> heard;
    for (int i = 0; i < 4; ++i) {
        out = read("VOIP_guest_12.dyn", block);
        EXPECT_EQ(ntone::rms(out), 0.0) << "block " << i;
    }
    EXPECT_EQ(voice->getCachedKeys(12).size(), 3u);
    for (int i = 0; i < 4; ++i) {
        out = read("VOIP_guest_12.dyn", block);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    EXPECT_TRUE(voice->getCachedKeys(12).empty());
    EXPECT_EQ(voice->getNumPlayed(12), 3);
    EXPECT_NEAR((double)soundEnd(heard), 3 * 882.0, 4.0) << "the spurt's end is played, not kept for the next";
    EXPECT_EQ(run("/sys/servers/hawkvoice.getspurts 12"), "1");
    EXPECT_EQ(voice->getNumSpurts(4), 1);
}

TEST_F(VoiceTest, StreamNamesSelectTheSender) {
    struct Case {
        const char* name;
        int id;
    } cases[] = {
        {"VOIP_guest_12.dyn", 12}, {"voice.dyn", 0}, {"a7.dyn", 7},   {"12.dyn", 12}, {".dyn", 0},
        {"", 0},                   {nullptr, 0},     {"x99.wav", 99}, {"7", 0},       {"VOIP_guest_1234567.dyn", -1},
        {"VOIP_guest_300.dyn", 300},
    };
    for (const Case& c : cases) EXPECT_EQ(hxHawkVoiceServer::senderFromStreamName(c.name), c.id) << (c.name ? c.name : "null");

    makeServers(false);
    ntest::LogCapture log;
    EXPECT_TRUE(voice->addBuffer(255));
    EXPECT_TRUE(log.contains("hxHawkVoiceServer::addBuffer() id=255\n"));
    for (int bad : {256, -1}) {
        EXPECT_FALSE(voice->addBuffer(bad));
        EXPECT_FALSE(voice->removeBuffer(bad));
    }
    EXPECT_FALSE(voice->hasBuffer(0));
    // A stream of a sender that is not live reads silence.
    for (const char* s : {"VOIP_guest_300.dyn", "VOIP_guest_1234567.dyn", "voice.dyn"}) {
        std::vector<int16_t> out = read(s, 100);
        EXPECT_EQ(ntone::rms(out), 0.0) << s;
    }
    EXPECT_TRUE(voice->removeBuffer(255));
    EXPECT_FALSE(voice->hasBuffer(255));
}

TEST_F(VoiceTest, CodecSelection) {
    ntest::LogCapture log;
    makeServers(false);
    EXPECT_EQ(voice->getCodec(), N_VOICE_GSM);
    EXPECT_TRUE(log.contains("Set up HawkVoice encode state:  frameSize = 160   spp = 160\n"));
    run("/sys/servers/hawkvoice.setcodec opus");
    EXPECT_TRUE(log.contains("Unknown codec opus:  using LPC\n"));
    EXPECT_EQ(voice->getCodec(), N_VOICE_LPC);
    run("/sys/servers/hawkvoice.setcodec OLPC14");
    EXPECT_EQ(voice->getSamplesPerFrame(), 320);
    EXPECT_EQ(run("/sys/servers/hawkvoice.getcodec"), "olpc14");
    run("/sys/servers/hawkvoice.setcodec gsm");
    EXPECT_EQ(voice->getSamplesPerFrame(), 160);
}

TEST_F(VoiceTest, ResetNumbersFromZeroAndEmptiesTheCaches) {
    makeServers();
    voice->addBuffer(1);
    cache({40000, 40001}, 1);
    std::vector<int> seen;
    voice->setDetector(std::make_unique<ScriptedDetector>(std::vector<bool>(10, true), &seen));
    record(1, 3);
    unsigned char* bytes = nullptr;
    int count = 0, total = 0;
    voice->encodePackets(bytes, count, total);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(nVoicePacketSequence(bytes + 36, 36), 1);
    delete[] bytes;
    voice->reset();
    EXPECT_TRUE(voice->getCachedKeys(1).empty());
    EXPECT_EQ(voice->getLastSequence(1), 0);
    EXPECT_TRUE(voice->hasBuffer(1)) << "senders stay live";
    record(4, 5);
    bytes = nullptr;
    voice->encodePackets(bytes, count, total);
    ASSERT_GE(count, 1);
    EXPECT_EQ(nVoicePacketSequence(bytes, 36), 0);
    delete[] bytes;
}

TEST_F(VoiceTest, ToneCrossesTheCodecAndKeepsItsPitch) {
    // A 440 Hz tone from the microphone, through the level detector and
    // gsm, cached as sender 5's and read by its stream at 44100 Hz.
    useFakeMicrophone(ntone::sine(440.0, 8000, 8000, 8000.0), &fake);
    in = make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
    voice = make<hxHawkVoiceServer>("hxhawkvoiceserver", "/sys/servers/hawkvoice");
    useReadClock();
    voice->addBuffer(5);
    std::vector<int16_t> heard;
    for (int tickNo = 0; tickNo < 60; ++tickNo) {
        fake->Pump(1);   // 32 ms of sound
        unsigned char* bytes = nullptr;
        int count = 0, total = 0;
        voice->encodePackets(bytes, count, total);
        if (bytes) {
            voice->cachePackets(bytes, count, total, 5);
            delete[] bytes;
        }
        std::vector<int16_t> block = read("VOIP_guest_5.dyn", 1411);   // 32 ms at 44100 Hz
        heard.insert(heard.end(), block.begin(), block.end());
    }
    // Skip the start (prebuffer, codec settling); the rest is the tone.
    std::vector<int16_t> tail(heard.begin() + 22050, heard.end());
    EXPECT_NEAR(ntone::frequency(tail, 44100), 440.0, 440.0 * 0.01);
    EXPECT_GT(ntone::rms(tail), 3000.0);
}

TEST_F(VoiceTest, SendersOnDifferentCodecsAreEachDecodedWithTheirOwn) {
    // Two users talk at once, each with a codec of their own; their blocks
    // arrive interleaved, and each stream plays its own sender's tone.
    makeServers(false);
    struct Talker {
        int id;
        int codec;
        double hz;
        nVoiceEncoder enc;
        std::vector<int16_t> heard;
    };
    Talker talkers[] = {{3, N_VOICE_G711, 440.0, {}, {}}, {7, N_VOICE_ADPCM, 620.0, {}, {}}};
    for (Talker& t : talkers) {
        ASSERT_TRUE(voice->addBuffer(t.id));
        ASSERT_EQ(t.enc.SetCodec(t.codec), 160);
    }
    const std::vector<int16_t> tones[] = {ntone::sine(talkers[0].hz, 8000, 8000, 8000.0),
                                          ntone::sine(talkers[1].hz, 8000, 8000, 8000.0)};
    for (int block = 0; block < 25; ++block) {   // 2 frames (40 ms) per block
        for (int k = 0; k < 2; ++k) {
            Talker& t = talkers[k];
            std::vector<unsigned char> bytes;
            unsigned char p[512];
            for (int f = 0; f < 2; ++f) {
                const int len = t.enc.Encode(tones[k].data() + (block * 2 + f) * 160, 160, p, sizeof p);
                ASSERT_GT(len, 0);
                bytes.insert(bytes.end(), p, p + len);
            }
            voice->cachePackets(bytes.data(), 2, (int)bytes.size(), t.id);
        }
        for (Talker& t : talkers) {
            const std::string stream = "VOIP_guest_" + std::to_string(t.id) + ".dyn";
            std::vector<int16_t> out = read(stream.c_str(), 1764);   // 40 ms at 44100 Hz
            t.heard.insert(t.heard.end(), out.begin(), out.end());
        }
    }
    for (Talker& t : talkers) {
        SCOPED_TRACE(nVoiceCodecName(t.codec));
        EXPECT_EQ(voice->getNumPlayed(t.id), voice->getNumReceived(t.id) - (int)voice->getCachedKeys(t.id).size());
        std::vector<int16_t> tail(t.heard.begin() + 8820, t.heard.end());
        EXPECT_NEAR(ntone::frequency(tail, 44100), t.hz, t.hz * 0.01);
        EXPECT_GT(ntone::rms(tail), 3000.0);
    }
}

TEST_F(VoiceTest, IndicatorsFollowTheTraffic) {
    makeGui();
    auto* sounds = make<n3DNode>("n3dnode", "/usr/local/scene/sounds");
    makeServers();
    hxGUIServer* gui = static_cast<hxGUIServer*>(kernel->Lookup("/sys/servers/gui"));
    auto* status = static_cast<hxwLabel*>(gui->getWidget("status"));
    auto* send = static_cast<hxwLabel*>(gui->getWidget("status/send"));
    auto* recv = static_cast<hxwLabel*>(gui->getWidget("status/recv"));
    ASSERT_TRUE(status && send && recv);
    EXPECT_EQ(status->getText(), "V:");
    EXPECT_EQ(send->getText(), "S");
    EXPECT_EQ(recv->getText(), "R");
    EXPECT_TRUE(status->getVisibleFlag());
    const SDL_Color red = hxwLabel::Color::getColorByName("red").toSDL();
    const SDL_Color green = hxwLabel::Color::getColorByName("green").toSDL();
    auto colour = [](hxwLabel* l) { return l->getColor().g * 1000 + l->getColor().r; };
    auto is = [](SDL_Color c) { return c.g * 1000 + c.r; };
    EXPECT_EQ(colour(send), is(red));

    voice->addBuffer(1);
    cache({1}, 1);
    // 25 ticks change nothing; the 26th shows what was received.
    for (int i = 0; i < 25; ++i) voice->tick();
    EXPECT_EQ(colour(recv), is(red));
    EXPECT_TRUE(sounds->GetActive());
    voice->tick();
    EXPECT_EQ(colour(recv), is(green));
    EXPECT_EQ(colour(send), is(red));
    EXPECT_FALSE(sounds->GetActive()) << "the world's sounds pause while voice arrives";

    // Nothing more arrives: back to red after the next period.
    for (int i = 0; i < 26; ++i) voice->tick();
    EXPECT_EQ(colour(recv), is(red));
    EXPECT_TRUE(sounds->GetActive());

    // Ticks on another thread (the network tick) leave the labels alone and
    // post the change to the main thread's next trigger.
    std::vector<int> seen;
    voice->setDetector(std::make_unique<ScriptedDetector>(std::vector<bool>(10, true), &seen));
    record(1, 3);
    std::thread net([&] {
        unsigned char* bytes = nullptr;
        int count = 0, total = 0;
        voice->encodePackets(bytes, count, total);
        delete[] bytes;
        for (int i = 0; i < 26; ++i) voice->tick();
    });
    net.join();
    EXPECT_TRUE(voice->isSendShown());
    EXPECT_EQ(colour(send), is(red));
    EXPECT_GT(script->GetNumQueued(), 0u);
    script->Trigger();
    EXPECT_EQ(colour(send), is(green));

    run("/sys/servers/hawkvoice.setshowstatus false");
    EXPECT_FALSE(status->getVisibleFlag());
    run("/sys/servers/hawkvoice.setshowstatus true");
    EXPECT_TRUE(status->getVisibleFlag());

    // A second voice server takes the labels that are there.
    voice->Release();
    script->Trigger();
    make<hxHawkVoiceServer>("hxhawkvoiceserver", "/sys/servers/hawkvoice");
    EXPECT_EQ(gui->getWidget("status/send"), send);
}

TEST_F(VoiceTest, WithoutGuiTheIndicatorsAreSkipped) {
    auto* sounds = make<n3DNode>("n3dnode", "/usr/local/scene/sounds");
    makeServers(false);
    voice->addBuffer(1);
    cache({1}, 1);
    for (int i = 0; i < 26; ++i) voice->tick();
    EXPECT_TRUE(voice->isReceiveShown());
    EXPECT_FALSE(sounds->GetActive()) << "the sounds are switched regardless of the labels";
    voice->setShowStatus(false);
}

TEST_F(VoiceTest, NetworkSoundAndMainThreadsAtOnce) {
    // The network tick caches and encodes, the sound thread reads two
    // streams, the main thread adds and removes the senders.
    makeServers();
    voice->addBuffer(1);
    voice->addBuffer(2);
    std::atomic<bool> stop{false};
    std::thread net([&] {
        int seq = 0;
        while (!stop) {
            std::vector<int> s = {seq, seq + 1};
            seq = (seq + 2) % 65536;
            std::vector<unsigned char> b = packets(s);
            voice->cachePackets(b.data(), 2, (int)b.size(), 1 + seq % 2);
            unsigned char* bytes = nullptr;
            int count = 0, total = 0;
            voice->encodePackets(bytes, count, total);
            delete[] bytes;
            voice->tick();
        }
    });
    std::thread sound([&] {
        std::vector<int16_t> out(1024);
        while (!stop) {
            voice->Read(out.data(), 2048, "VOIP_guest_1.dyn");
            voice->Read(out.data(), 2048, "VOIP_guest_2.dyn");
        }
    });
    for (int i = 0; i < 200; ++i) {
        voice->removeBuffer(1 + i % 2);
        voice->addBuffer(1 + i % 2);
        in->getRing().write(frame(1).data(), 320);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    net.join();
    sound.join();
    SUCCEED();
}
