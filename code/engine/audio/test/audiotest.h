#ifndef AUDIO_TEST_H
#define AUDIO_TEST_H
// Shared fixture for the sound tests: a kernel with a Tcl script server and
// an audio server on the manual loopback device (44100 Hz stereo), plus
// helpers that write WAV fixtures and measure what the device rendered.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "audio/nwavfile.h"
#include "kernel/nkernelserver.h"
#include "test/ntone.h"
#include "script/ntclserver.h"
#include "test/ntestsupport.h"

namespace audiotest {

const int kRate = 44100;

// A sine tone as sound data.
inline nSoundData tone(double freq, double seconds, double amplitude = 0.5, int rate = kRate) {
    nSoundData d;
    d.sampleRate = rate;
    d.numChannels = 1;
    int n = (int)(seconds * rate);
    d.samples.resize((size_t)n);
    for (int i = 0; i < n; ++i) {
        d.samples[(size_t)i] = (int16_t)std::lrint(amplitude * 32767.0 * std::sin(2.0 * M_PI * freq * i / rate));
    }
    return d;
}

// One channel of interleaved stereo (0 left, 1 right); -1 gives the mean.
inline std::vector<double> channel(const std::vector<int16_t>& st, int which, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<double> out;
    size_t frames = st.size() / 2;
    to = std::min(to, frames);
    for (size_t i = from; i < to; ++i) {
        double v = which < 0 ? (st[2 * i] + st[2 * i + 1]) * 0.5 : st[2 * i + (size_t)which];
        out.push_back(v);
    }
    return out;
}

inline double rms(const std::vector<double>& x) {
    if (x.empty()) return 0.0;
    double s = 0.0;
    for (double v : x) s += v * v;
    return std::sqrt(s / (double)x.size());
}

// Frequency from upward zero crossings, with hysteresis against the
// dither of the 16-bit output.
inline double frequency(const std::vector<double>& x, int rate = kRate) { return ntone::frequency(x, rate); }

}  // namespace audiotest

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel = new nKernelServer;
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        audio = static_cast<nAudioServer*>(kernel->New("naudioserver", "/sys/servers/audio", "nroot"));
        ASSERT_TRUE(audio->OpenLoopback(audiotest::kRate, 2));
    }
    void TearDown() override {
        delete kernel;
        kernel = nullptr;
    }

    std::string writeWav(const std::string& name, const nSoundData& d) {
        std::string path = dir + "/" + name;
        std::string err;
        EXPECT_TRUE(nSaveWav(path, d, err)) << err;
        return path;
    }
    nSoundNode* newNode(const std::string& path) {
        return static_cast<nSoundNode*>(kernel->New("nsoundnode", path.c_str(), "nroot"));
    }
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }

    // One frame at time t with the nodes reached at the given positions.
    void frame(double t, const std::vector<std::pair<nSoundNode*, vector3>>& nodes) {
        audio->BeginScene(t);
        for (auto& n : nodes) {
            matrix44 m;
            m.set_translation(n.second);
            audio->Sound(n.first, m);
        }
        audio->EndScene();
    }
    // Render seconds of stereo output.
    std::vector<int16_t> render(double seconds) {
        int frames = (int)(seconds * audiotest::kRate);
        std::vector<int16_t> out((size_t)frames * 2);
        EXPECT_TRUE(audio->RenderLoopback(out.data(), frames));
        return out;
    }

    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
    nAudioServer* audio = nullptr;
    ntest::TempDir tmp{"audiotest"};
    std::string dir = tmp.str();
};

#endif
