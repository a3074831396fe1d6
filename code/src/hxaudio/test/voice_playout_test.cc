// Voice as the listener hears it: a sender's voice stream read the way the
// engine's sound thread reads it (blocks of 25 ms, 2204 bytes), while the
// sender's packets arrive as the programs send them (Rollway: every 100 ms
// what was captured since; Echowalk: on every tick that has a frame), on
// time or late.  A talk spurt plays without a gap from its first audible
// block to its end, at the tone's pitch, and nothing of it is held back
// for the next one.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hxaudio/hxdynstream.h"
#include "hxaudio/hxhawkvoiceserver.h"
#include "hxaudiotest.h"
#include "test/ntone.h"
#include "voice/nvoice.h"

namespace {

const int kRate = 44100;
const int kBlockSamples = 1102;   // the sound thread's block: 25 ms
const double kBlockMs = kBlockSamples * 1000.0 / kRate;
const double kFrameMs = 20.0;     // 160 samples at 8000 Hz
const double kToneHz = 440.0;
// A 5 ms window of the heard sound whose level is below this is silent
// (the tone arrives at an RMS level of about 5600).
const double kAudible = 1000.0;
const int kWindow = 220;

enum Sending { Bursts, EveryTick };

struct Talk {
    double startMs, lengthMs;
};

// One packet and the time at which it reaches the listener's machine.
struct Arrival {
    double ms;
    std::vector<unsigned char> bytes;
};

// The packets of talk spurts of a 440 Hz tone as the sender sends them.
// Bursts: on every tenth tick (100 ms) all frames captured since.
// EveryTick: on every 10 ms tick the frames in the microphone's ring but
// one, the microphone delivering 32 ms blocks.  Each send may be late by
// up to lateMs (a stalled tick; a fixed pseudo-random draw per send).
std::vector<Arrival> talkPackets(int codec, Sending how, const std::vector<Talk>& talks, double lateMs) {
    nVoiceEncoder enc;
    const int spf = enc.SetCodec(codec);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> late(0.0, lateMs);
    std::map<double, double> lateness;   // per send time
    std::vector<Arrival> out;
    unsigned char p[512];
    for (const Talk& t : talks) {
        const int frames = (int)std::lround(t.lengthMs / kFrameMs);
        const std::vector<int16_t> tone = ntone::sine(kToneHz, 8000, frames * spf, 8000.0);
        for (int f = 0; f < frames; ++f) {
            const double captured = t.startMs + (f + 1) * kFrameMs;
            double sent;
            if (how == Bursts) {
                sent = std::ceil(captured / 100.0) * 100.0;
            } else {
                const double inRing = std::ceil((captured + kFrameMs) / 32.0) * 32.0;
                sent = std::ceil(inRing / 10.0) * 10.0;
            }
            if (!lateness.count(sent)) lateness[sent] = lateMs > 0.0 ? late(rng) : 0.0;
            const int len = enc.Encode(tone.data() + (size_t)f * spf, spf, p, sizeof p);
            EXPECT_GT(len, 0);
            double at = sent + 1.0 + lateness[sent];
            // A stalled tick holds back what comes after it too.
            if (!out.empty()) at = std::max(at, out.back().ms);
            out.push_back({at, std::vector<unsigned char>(p, p + len)});
        }
    }
    return out;
}

// Stretches of audible 5 ms windows: where each starts and how long it is
// (in samples).
struct Run {
    size_t at, length;
};

std::vector<Run> audibleRuns(const std::vector<int16_t>& s) {
    std::vector<Run> runs;
    bool in = false;
    for (size_t w = 0; w + kWindow <= s.size(); w += kWindow) {
        const bool audible = ntone::rms(s.data() + w, kWindow) > kAudible;
        if (audible && !in) runs.push_back({w, 0});
        if (audible) runs.back().length += kWindow;
        in = audible;
    }
    return runs;
}

// One mark per block: '#' audible throughout, '.' silent, '+' partly.
std::string blockMarks(const std::vector<int16_t>& s, int blockSamples) {
    std::string marks;
    for (size_t b = 0; b + (size_t)blockSamples <= s.size(); b += (size_t)blockSamples) {
        int audible = 0, windows = 0;
        for (size_t w = b; w + kWindow <= b + (size_t)blockSamples; w += kWindow, ++windows)
            audible += ntone::rms(s.data() + w, kWindow) > kAudible;
        marks += audible == windows ? '#' : audible == 0 ? '.' : '+';
    }
    return marks;
}

// What a listener must hear of the spurts: each as one run of sound
// without a gap, as long as it was spoken (give or take a window at each
// end), at the tone's pitch.
void expectHeard(const std::vector<int16_t>& heard, const std::vector<Talk>& talks, int blockSamples) {
    const std::string marks = blockMarks(heard, blockSamples);
    const std::vector<Run> runs = audibleRuns(heard);
    ASSERT_EQ(runs.size(), talks.size()) << "blocks: " << marks;
    for (size_t i = 0; i < talks.size(); ++i) {
        const double ms = runs[i].length * 1000.0 / kRate;
        EXPECT_NEAR(ms, talks[i].lengthMs, 10.0) << "spurt " << i << ", blocks: " << marks;
        const std::vector<int16_t> run(heard.begin() + (long)runs[i].at,
                                       heard.begin() + (long)(runs[i].at + runs[i].length));
        EXPECT_NEAR(ntone::frequency(run, kRate), kToneHz, kToneHz * 0.01) << "spurt " << i;
    }
}

struct Case {
    const char* what;
    int codec;
    Sending how;
    std::vector<Talk> talks;
    double lateMs;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"g711, every 100 ms", N_VOICE_G711, Bursts, {{0, 2000}}, 0.0},
        {"gsm, every 100 ms", N_VOICE_GSM, Bursts, {{0, 2000}}, 0.0},
        {"g711, every tick", N_VOICE_G711, EveryTick, {{0, 2000}}, 0.0},
        {"gsm, every 100 ms, up to 40 ms late", N_VOICE_GSM, Bursts, {{0, 3000}}, 40.0},
        {"adpcm, every tick, up to 40 ms late", N_VOICE_ADPCM, EveryTick, {{0, 3000}}, 40.0},
        {"g711, two spurts", N_VOICE_G711, Bursts, {{0, 1000}, {1500, 600}}, 0.0},
        {"g711, a spurt of three packets", N_VOICE_G711, EveryTick, {{0, 60}}, 0.0},
    };
    return all;
}

double endOf(const std::vector<Talk>& talks) { return talks.back().startMs + talks.back().lengthMs + 1000.0; }

}  // namespace

class VoicePlayoutTest : public HxAudioTest {};

TEST_F(VoicePlayoutTest, SpurtsPlayWithoutGapsInTheSoundThreadsBlocks) {
    auto* voice = make<hxHawkVoiceServer>("hxhawkvoiceserver", "/sys/servers/hawkvoice");
    double now = 0.0;   // ms
    voice->setClock([&now] { return now / 1000.0; });
    for (const Case& c : cases()) {
        // The sound thread's reads fall anywhere between two sends.
        for (double phase : {0.0, 9.0, 17.0}) {
            SCOPED_TRACE(std::string(c.what) + ", reads from " + std::to_string((int)phase) + " ms");
            ASSERT_TRUE(voice->addBuffer(4));
            const std::vector<Arrival> arrivals = talkPackets(c.codec, c.how, c.talks, c.lateMs);
            std::vector<int16_t> heard;
            size_t next = 0;
            for (int k = 0; phase + k * kBlockMs < endOf(c.talks); ++k) {
                now = phase + k * kBlockMs;
                for (; next < arrivals.size() && arrivals[next].ms <= now; ++next)
                    voice->cachePackets(arrivals[next].bytes.data(), 1, (int)arrivals[next].bytes.size(), 4);
                std::vector<int16_t> block(kBlockSamples, 1);
                ASSERT_EQ(voice->Read(block.data(), kBlockSamples * 2, "VOIP_guest_4.dyn"), kBlockSamples * 2);
                heard.insert(heard.end(), block.begin(), block.end());
            }
            expectHeard(heard, c.talks, kBlockSamples);
            EXPECT_EQ(voice->getNumPlayed(4), (int)arrivals.size()) << "every packet played";
            EXPECT_EQ(voice->getNumSpurts(4), (int)c.talks.size()) << "the packets never ran out within a spurt";
            ASSERT_TRUE(voice->removeBuffer(4));
        }
    }
}

TEST_F(VoicePlayoutTest, SpurtsPlayWithoutGapsThroughASoundNode) {
    // The real road: a guest's voice node, its stream, the audio server's
    // sound thread refilling the source's queue, the mixer.  The voice
    // server's clock is the sound rendered.
    nAudioServer* audio = makeAudio();
    auto* voice = make<hxHawkVoiceServer>("hxhawkvoiceserver", "/sys/servers/hawkvoice");
    double now = 0.0;   // ms of sound rendered
    voice->setClock([&now] { return now / 1000.0; });
    ASSERT_TRUE(voice->addBuffer(4));
    auto* node = make<nSoundNode>("nsoundnode", "/usr/local/scene/guests/4/voice/sound");
    node->SetAmbient(true);
    node->SetFile("VOIP_guest_4.dyn");
    node->SetSource("/sys/servers/hawkvoice");
    node->SetLooping(true);
    ASSERT_TRUE(node->GetStream());
    const std::vector<Talk> talks = {{0, 1500}, {2000, 800}};
    const std::vector<Arrival> arrivals = talkPackets(N_VOICE_GSM, Bursts, talks, 30.0);
    std::vector<int16_t> heard;
    const int step = 220;   // 5 ms of output between two looks at the network
    std::vector<int16_t> stereo((size_t)step * 2);
    size_t next = 0;
    for (int k = 0; k * step * 1000.0 / kRate < endOf(talks); ++k) {
        now = k * step * 1000.0 / kRate;
        for (; next < arrivals.size() && arrivals[next].ms <= now; ++next)
            voice->cachePackets(arrivals[next].bytes.data(), 1, (int)arrivals[next].bytes.size(), 4);
        // The node is first reached as the first packets arrive (a guest
        // who comes talking): the sound thread then reads four blocks at
        // once to fill the source's queue.
        audio->BeginScene(now / 1000.0);
        if (next > 0) audio->Sound(node, matrix44());
        audio->EndScene();
        ASSERT_TRUE(audio->RenderLoopback(stereo.data(), step));
        for (int i = 0; i < step; ++i) heard.push_back(stereo[(size_t)i * 2]);
    }
    expectHeard(heard, talks, kBlockSamples);
}
