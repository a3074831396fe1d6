// Sound: the audio server's share of a frame, and the loopback mix.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "audio/nwavfile.h"
#include "kernel/nkernelserver.h"

namespace {

// Times three pieces of audio work: a scene pass over many nodes, the loopback mix, and the
// parsing of a WAV image held in memory. The first two build a World, which opens the loopback
// output, writes one WAV file and starts every node on it. frame() then places the nodes between
// BeginScene() and EndScene(). The mix benchmark runs one such frame before its loop, so the nodes
// have positions when mixing starts. The parser benchmark needs no World.
struct World {
    nKernelServer kernel;
    nAudioServer* audio = nullptr;
    std::vector<nSoundNode*> nodes;
    std::string wav;

    explicit World(int numNodes) {
        audio = static_cast<nAudioServer*>(kernel.New("naudioserver", "/sys/servers/audio", "nroot"));
        audio->OpenLoopback(44100, 2);
        nSoundData d;
        d.sampleRate = 22050;
        d.numChannels = 1;
        // A step of 0.05 radians at 22050 Hz is a tone of about 175 Hz, one second long; the peak
        // of 8000 fits in int16_t.
        for (int i = 0; i < 22050; ++i) d.samples.push_back((int16_t)(8000.0 * std::sin(i * 0.05)));
        wav = "/tmp/audio_bench_" + std::to_string(getpid()) + ".wav";
        std::string err;
        nSaveWav(wav, d, err);
        for (int i = 0; i < numNodes; ++i) {
            auto* n = static_cast<nSoundNode*>(kernel.New("nsoundnode", ("/s/n" + std::to_string(i)).c_str(), "nroot"));
            n->SetFile(wav.c_str());
            n->SetLooping(true);
            n->SetDoppler(true);
            n->Start();
            nodes.push_back(n);
        }
    }
    ~World() { unlink(wav.c_str()); }

    void frame(double t) {
        audio->BeginScene(t);
        for (size_t i = 0; i < nodes.size(); ++i) {
            matrix44 m;
            // The nodes sit one radian apart on an ellipse, 1 unit wide in x and 10 in z, and move
            // along it as t grows.
            m.set_translation(vector3((float)std::sin(t + i), 0.0f, (float)std::cos(t + i) * 10.0f));
            audio->Sound(nodes[i], m);
        }
        audio->EndScene();
    }
};

// The audio server's part of one frame: sample, place and fade every node.
void BM_EndScene(benchmark::State& state) {
    World w((int)state.range(0));
    double t = 0.0;
    for (auto _ : state) {
        w.frame(t);
        t += 0.016;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EndScene)->Arg(8)->Arg(64);

// Mixing 10 ms of stereo output with that many sounding nodes.
void BM_LoopbackMix10ms(benchmark::State& state) {
    World w((int)state.range(0));
    w.frame(0.0);
    // 441 frames at 44100 Hz last 10 ms; two channels make 882 samples.
    std::vector<int16_t> out(441 * 2);
    for (auto _ : state) w.audio->RenderLoopback(out.data(), 441);
}
BENCHMARK(BM_LoopbackMix10ms)->Arg(8)->Arg(64);

void BM_ParseWav1s(benchmark::State& state) {
    nSoundData d;
    d.sampleRate = 44100;
    d.numChannels = 1;
    d.samples.assign(44100, 1000);
    std::vector<uint8_t> bytes = nMakeWav(d);
    for (auto _ : state) {
        nSoundData out;
        std::string err;
        benchmark::DoNotOptimize(nParseWav(bytes.data(), bytes.size(), out, err));
    }
}
BENCHMARK(BM_ParseWav1s);

}  // namespace

BENCHMARK_MAIN();
