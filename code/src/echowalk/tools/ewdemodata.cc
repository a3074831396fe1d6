// ewdemodata: makes the sounds of Echowalk's demo world at build time, so
// that no recording is copied from elsewhere.
//
//   ewdemodata SOUNDSDIR
//       SOUNDSDIR/echowalk/step_left.wav, step_right.wav     the student's
//           footsteps (soft shoes)
//       SOUNDSDIR/echowalk/tstep_left.wav, tstep_right.wav   the teacher's
//           (harder heels)
//       SOUNDSDIR/echowalk/ping.wav     the alignment ping
//       SOUNDSDIR/echowalk/reward.wav   a rising three-note chime
//       SOUNDSDIR/echowalk/cricket.wav, bell.wav, clock.wav, drip.wav,
//           bird.wav, fan.wav, fountain.wav
//           the sound objects' loops (two seconds each, seamless)
//
// 16-bit mono at 22050 Hz.  Exit status 0, or 1 with a message on standard
// error.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "demofiles/demofiles.h"
#include "demofiles/demosound.h"

namespace {

const int kRate = 22050;
const float kTwoPi = 2.0f * (float)M_PI;

using demofiles::fail;
using demofiles::makeDir;

bool save(const std::string& path, const std::vector<float>& s, float level = 0.8f) {
    return demofiles::saveSound(path, s, kRate, level);
}

std::vector<float> silence(float seconds) { return std::vector<float>((size_t)(seconds * kRate), 0.0f); }

// Adds src into dst from time at (seconds), wrapping around the end so that
// a loop stays seamless.
void mixAt(std::vector<float>& dst, const std::vector<float>& src, float at, float gain = 1.0f) {
    size_t start = (size_t)(at * kRate);
    for (size_t i = 0; i < src.size(); ++i) dst[(start + i) % dst.size()] += src[i] * gain;
}

// A sine burst at f Hz with an exponential decay (per second) and a short
// attack; optional vibrato.
std::vector<float> tone(float seconds, float f, float decay, float attack = 0.003f, float vibHz = 0.0f,
                        float vibDepth = 0.0f) {
    std::vector<float> out((size_t)(seconds * kRate));
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        float t = (float)i / kRate;
        float freq = f * (1.0f + vibDepth * std::sin(kTwoPi * vibHz * t));
        phase += kTwoPi * freq / kRate;
        out[i] = std::sin(phase) * std::exp(-t * decay) * std::min(1.0f, t / attack);
    }
    return out;
}

// A bell: inharmonic partials that die away at their own rates.
std::vector<float> bellStrike(float seconds, float f) {
    const float ratios[] = {1.0f, 2.0f, 2.4f, 3.0f, 4.5f, 5.4f};
    const float gains[] = {1.0f, 0.6f, 0.5f, 0.3f, 0.2f, 0.15f};
    std::vector<float> out((size_t)(seconds * kRate), 0.0f);
    for (int p = 0; p < 6; ++p) {
        std::vector<float> t = tone(seconds, f * ratios[p], 1.5f + p * 1.2f);
        for (size_t i = 0; i < out.size(); ++i) out[i] += t[i] * gains[p];
    }
    return out;
}

// Noise through a one-pole band (high pass then low pass), constant level.
std::vector<float> noiseBand(float seconds, float low, float high, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> n(-1.0f, 1.0f);
    std::vector<float> out((size_t)(seconds * kRate));
    float aLow = 1.0f - std::exp(-kTwoPi * high / kRate);
    float aHigh = 1.0f - std::exp(-kTwoPi * low / kRate);
    float lp = 0.0f, hpBase = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        lp += aLow * (n(rng) - lp);
        hpBase += aHigh * (lp - hpBase);
        out[i] = lp - hpBase;
    }
    return out;
}

// Fades the first and last few milliseconds of a noise loop into each
// other, so its end leads into its start.
void crossfadeLoop(std::vector<float>& s, float seconds) {
    size_t n = (size_t)(seconds * kRate);
    if (2 * n >= s.size()) return;
    std::vector<float> tail(s.end() - (long)n, s.end());
    s.resize(s.size() - n);
    for (size_t i = 0; i < n; ++i) {
        float w = (float)i / n;
        s[i] = s[i] * w + tail[i] * (1.0f - w);
    }
}

std::vector<float> step(float base, float cutoff, float ring, float decay, unsigned seed) {
    return demofiles::footstep({0.2f, base, cutoff, ring, decay, 0.4f, seed}, kRate);
}

std::vector<float> cricket() {
    // Trains of three quick chirps at 4.5 kHz, twice a second.
    std::vector<float> out = silence(2.0f);
    for (int train = 0; train < 4; ++train)
        for (int c = 0; c < 3; ++c) mixAt(out, tone(0.035f, 4500.0f, 60.0f, 0.004f), train * 0.5f + c * 0.06f);
    return out;
}

std::vector<float> clock() {
    std::vector<float> out = silence(2.0f);
    for (int i = 0; i < 4; ++i)
        mixAt(out, step(i % 2 ? 1800.0f : 2200.0f, 6000.0f, i % 2 ? 2600.0f : 3100.0f, 90.0f, 40 + i), i * 0.5f);
    return out;
}

std::vector<float> drip() {
    // A falling plop every 0.66 s.
    std::vector<float> out = silence(2.0f);
    for (int i = 0; i < 3; ++i) {
        std::vector<float> d((size_t)(0.12f * kRate));
        float phase = 0.0f;
        for (size_t k = 0; k < d.size(); ++k) {
            float t = (float)k / kRate;
            phase += kTwoPi * (900.0f + 1400.0f * t / 0.12f) / kRate;
            d[k] = std::sin(phase) * std::exp(-t * 30.0f) * std::min(1.0f, t / 0.002f);
        }
        mixAt(out, d, 0.1f + i * 0.66f);
    }
    return out;
}

std::vector<float> bird() {
    // Two warbled phrases of falling notes.
    std::vector<float> out = silence(2.0f);
    const float notes[] = {3200.0f, 2900.0f, 3400.0f, 2700.0f};
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 4; ++n)
            mixAt(out, tone(0.09f, notes[n], 25.0f, 0.01f, 35.0f, 0.04f), p * 1.0f + n * 0.11f);
    return out;
}

std::vector<float> fan() {
    // A steady hum at 100 Hz and its harmonics (whole periods in two
    // seconds) over soft air noise.
    std::vector<float> out = noiseBand(2.05f, 200.0f, 1200.0f, 77);
    for (float& v : out) v *= 0.4f;
    for (int h = 1; h <= 4; ++h) {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += 0.5f / h * std::sin(kTwoPi * 100.0f * h * (float)i / kRate);
    }
    crossfadeLoop(out, 0.05f);
    return out;
}

std::vector<float> fountain() {
    std::vector<float> out = noiseBand(2.1f, 400.0f, 5000.0f, 91);
    std::vector<float> splash = noiseBand(2.1f, 1500.0f, 8000.0f, 92);
    for (size_t i = 0; i < out.size(); ++i) {
        float t = (float)i / kRate;
        out[i] += splash[i] * 0.5f * (0.6f + 0.4f * std::sin(kTwoPi * 3.0f * t));
    }
    crossfadeLoop(out, 0.1f);
    return out;
}

std::vector<float> reward() {
    std::vector<float> out = silence(1.2f);
    const float notes[] = {523.25f, 659.25f, 783.99f};
    for (int i = 0; i < 3; ++i) mixAt(out, bellStrike(0.9f, notes[i]), i * 0.12f);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ewdemodata SOUNDSDIR\n");
        return 2;
    }
    demofiles::setProgram("ewdemodata");
    std::string dir = argv[1];
    std::string ew = dir + "/echowalk";
    if (!makeDir(dir) || !makeDir(ew)) return 1;
    std::vector<float> bells = silence(2.0f);
    mixAt(bells, bellStrike(1.9f, 880.0f), 0.0f);
    bool ok = save(ew + "/step_left.wav", step(80.0f, 1400.0f, 0.0f, 34.0f, 1), 0.6f) &&
              save(ew + "/step_right.wav", step(74.0f, 1300.0f, 0.0f, 36.0f, 2), 0.6f) &&
              save(ew + "/tstep_left.wav", step(120.0f, 3200.0f, 1300.0f, 40.0f, 3), 0.6f) &&
              save(ew + "/tstep_right.wav", step(112.0f, 3000.0f, 1200.0f, 42.0f, 4), 0.6f) &&
              save(ew + "/ping.wav", tone(0.35f, 1760.0f, 12.0f)) && save(ew + "/reward.wav", reward()) &&
              save(ew + "/cricket.wav", cricket()) && save(ew + "/bell.wav", bells) &&
              save(ew + "/clock.wav", clock()) && save(ew + "/drip.wav", drip()) && save(ew + "/bird.wav", bird()) &&
              save(ew + "/fan.wav", fan(), 0.5f) && save(ew + "/fountain.wav", fountain(), 0.5f);
    return ok ? 0 : 1;
}
