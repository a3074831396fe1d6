// cwdemodata: makes the sounds of Curbwalk's demo street at build time, so
// that no recording is copied from elsewhere.
//
//   cwdemodata SOUNDSDIR
//       SOUNDSDIR/vehicle/0.wav .. 5.wav   engine sounds that loop without a
//           seam (one second, whole periods of every part): a small car, a
//           saloon, a lorry, a bus, a motorcycle and a van; a firing tone with
//           its harmonics over tyre and road noise, each its own pitch and mix
//       SOUNDSDIR/curbwalk/step_left.wav, step_right.wav   footsteps
//       SOUNDSDIR/curbwalk/curb.wav                          a shoe against the
//           curb stone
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

using demofiles::fail;
using demofiles::makeDir;

bool save(const std::string& path, const std::vector<float>& s) { return demofiles::saveSound(path, s, kRate); }

// An engine that loops: partials at whole-hertz frequencies over one
// second, so the last sample leads into the first.
struct Engine {
    int firing;          // Hz, the engine's fundamental
    int harmonics;       // how many harmonics of it
    float rolloff;       // each harmonic this much weaker than the one before
    float roughness;     // slow wobble of the firing tone (0..1)
    float noise;         // weight of the road noise
    int noiseLow, noiseHigh;   // its band, Hz
    unsigned seed;
};

std::vector<float> engine(const Engine& e) {
    std::mt19937 rng(e.seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    std::vector<float> out((size_t)kRate, 0.0f);
    std::vector<double> a;
    // The firing tone and its harmonics, with a 4 Hz wobble (a whole
    // number of periods per second).
    for (int h = 1; h <= e.harmonics; ++h) {
        double f = (double)e.firing * h;
        if (f > kRate / 2 - 200) break;
        double amp = std::pow((double)e.rolloff, h - 1);
        double ph = phase(rng);
        for (int i = 0; i < kRate; ++i) {
            double t = (double)i / kRate;
            double wobble = 1.0 + e.roughness * std::sin(2.0 * M_PI * 4.0 * t + h);
            out[(size_t)i] += (float)(amp * wobble * std::sin(2.0 * M_PI * f * t + ph));
        }
    }
    // Road noise: many whole-hertz partials with random phases across the
    // band, falling off with frequency.
    std::uniform_int_distribution<int> pick(e.noiseLow, e.noiseHigh);
    for (int k = 0; k < 160; ++k) {
        int f = pick(rng);
        double amp = e.noise * 0.12 * std::sqrt((double)e.noiseLow / f);
        double ph = phase(rng);
        for (int i = 0; i < kRate; ++i)
            out[(size_t)i] += (float)(amp * std::sin(2.0 * M_PI * f * ((double)i / kRate) + ph));
    }
    return out;
}

// A footstep or a knock.
std::vector<float> knock(float seconds, float base, float cutoff, float ring, float decay, unsigned seed) {
    return demofiles::footstep({seconds, base, cutoff, ring, decay, 0.5f, seed}, kRate);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: cwdemodata SOUNDSDIR\n");
        return 2;
    }
    demofiles::setProgram("cwdemodata");
    std::string dir = argv[1];
    if (!makeDir(dir) || !makeDir(dir + "/vehicle") || !makeDir(dir + "/curbwalk")) return 1;
    const Engine engines[] = {
        {64, 10, 0.62f, 0.10f, 0.6f, 300, 2500, 1},   // small car
        {46, 12, 0.70f, 0.05f, 0.8f, 250, 2000, 2},   // saloon
        {27, 16, 0.80f, 0.20f, 1.2f, 120, 1400, 3},   // lorry
        {33, 14, 0.76f, 0.12f, 1.0f, 150, 1600, 4},   // bus
        {94, 8, 0.85f, 0.30f, 0.4f, 400, 3500, 5},    // motorcycle
        {52, 11, 0.68f, 0.08f, 0.9f, 200, 2200, 6},   // van
    };
    for (int i = 0; i < 6; ++i)
        if (!save(dir + "/vehicle/" + std::to_string(i) + ".wav", engine(engines[i]))) return 1;
    if (!save(dir + "/curbwalk/step_left.wav", knock(0.18f, 70.0f, 1800.0f, 0.0f, 30.0f, 11)) ||
        !save(dir + "/curbwalk/step_right.wav", knock(0.18f, 64.0f, 1600.0f, 0.0f, 32.0f, 12)) ||
        !save(dir + "/curbwalk/curb.wav", knock(0.35f, 110.0f, 3500.0f, 820.0f, 18.0f, 13)))
        return 1;
    return 0;
}
