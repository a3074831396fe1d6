// Voice: gsm encode plus decode of one second of speech-like sound through
// our codec layer, side by side with libgsm called directly (the peer);
// and one network tick of the voice server with four senders.
//
// Counters: "x_realtime" is how many seconds of sound one second of work
// codes (the goal is over 200).

#include <benchmark/benchmark.h>
#include <gsm.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "hxaudio/hxhawkvoiceserver.h"
#include "kernel/nkernelserver.h"
#include "voice/nvoice.h"

namespace {

// One second of a voiced sound at 8000 Hz: a 140 Hz fundamental with
// harmonics, its level rising and falling like syllables.
std::vector<int16_t> speechLike() {
    std::vector<int16_t> s(8000);
    for (int i = 0; i < 8000; ++i) {
        double t = i / 8000.0, v = 0.0;
        for (int h = 1; h * 140.0 < 3500.0; ++h) v += std::sin(2.0 * M_PI * h * 140.0 * t) / h;
        double env = 0.3 + 0.7 * std::fabs(std::sin(2.0 * M_PI * 3.0 * t));
        s[(size_t)i] = (int16_t)std::lrint(std::clamp(5000.0 * env * v, -32767.0, 32767.0));
    }
    return s;
}

void BM_GsmSecondOurLayer(benchmark::State& state) {
    const std::vector<int16_t> in = speechLike();
    nVoiceEncoder enc;
    nVoiceDecoder dec;
    unsigned char pkt[64];
    int16_t out[1024];
    for (auto _ : state) {
        for (size_t at = 0; at < in.size(); at += 160) {
            int len = enc.Encode(in.data() + at, 160, pkt, sizeof pkt);
            benchmark::DoNotOptimize(dec.Decode(pkt, len, out, 1024));
        }
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsmSecondOurLayer)->Unit(benchmark::kMicrosecond);

void BM_GsmSecondLibgsm(benchmark::State& state) {
    const std::vector<int16_t> in = speechLike();
    gsm e = gsm_create(), d = gsm_create();
    gsm_signal frame[160], pcm[160];
    gsm_byte bytes[33];
    for (auto _ : state) {
        for (size_t at = 0; at < in.size(); at += 160) {
            memcpy(frame, in.data() + at, sizeof frame);
            gsm_encode(e, frame, bytes);
            benchmark::DoNotOptimize(gsm_decode(d, bytes, pcm));
        }
    }
    gsm_destroy(e);
    gsm_destroy(d);
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsmSecondLibgsm)->Unit(benchmark::kMicrosecond);

// One tick of the network thread when every one of four senders' voice
// blocks arrives in it (5 packets each: a send period of 100 ms), with the
// sound thread's reads of the four voice streams that play them (five 20 ms
// blocks each).  No microphone: encoding finds nothing.
void BM_VoiceTickFourSenders(benchmark::State& state) {
    n_set_log_quiet(true);
    nKernelServer kernel;
    auto* voice = static_cast<hxHawkVoiceServer*>(kernel.New("hxhawkvoiceserver", "/sys/servers/hawkvoice", "nroot"));
    const std::vector<int16_t> in = speechLike();
    nVoiceEncoder enc;
    std::vector<unsigned char> block;
    unsigned char pkt[64];
    for (int i = 0; i < 5; ++i) {
        int len = enc.Encode(in.data() + i * 160, 160, pkt, sizeof pkt);
        block.insert(block.end(), pkt, pkt + len);
    }
    for (int id = 1; id <= 4; ++id) voice->addBuffer(id);
    const char* streams[] = {"VOIP_guest_1.dyn", "VOIP_guest_2.dyn", "VOIP_guest_3.dyn", "VOIP_guest_4.dyn"};
    std::vector<int16_t> out(882);
    uint16_t seq = 0;
    for (auto _ : state) {
        for (int k = 0; k < 5; ++k) {
            block[(size_t)k * 36 + 1] = (unsigned char)(seq >> 8);
            block[(size_t)k * 36 + 2] = (unsigned char)(seq & 0xFF);
            ++seq;
        }
        for (int id = 1; id <= 4; ++id) voice->cachePackets(block.data(), 5, (int)block.size(), id);
        unsigned char* bytes = nullptr;
        int count = 0, total = 0;
        voice->encodePackets(bytes, count, total);
        delete[] bytes;
        voice->tick();
        for (const char* s : streams)
            for (int k = 0; k < 5; ++k) voice->Read(out.data(), (int)out.size() * 2, s);
    }
}
BENCHMARK(BM_VoiceTickFourSenders)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
