#include "hxaudio/hxsynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hxaudio/hxaudioinputserver.h"
#include "kernel/ncmd.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxSynth::kernelServer = nullptr;

namespace {
// 2 pi as a single-precision value, so that the tone's phase steps are
// those of the single-precision constant.
const double kTwoPi = 6.2831854820251465;
const double kAmplitude = 32767.0;
// The level's change per sample: all the way in 10 ms.
const double kLevelStep = 100.0 / hxSynth::kSampleRate;

double radiansPerSample(float hz) { return (double)hz * kTwoPi * (1.0 / (double)hxSynth::kSampleRate); }
}  // namespace

hxSynth::hxSynth() { setFrequency(440.0f); }

hxSynth::~hxSynth() {
    std::lock_guard<std::mutex> l(mutex);
}

void hxSynth::setFrequency(float hz) {
    std::lock_guard<std::mutex> l(mutex);
    if (!std::isfinite(hz)) {
        // Said once for a run of them (a caller may send one every frame).
        if (!refusing) n_printf("hxSynth::setFrequency()  %g is no frequency, ignored\n", (double)hz);
        refusing = true;
        return;
    }
    refusing = false;
    queue.push_back(hz);
    while ((int)queue.size() > kMaxQueued) queue.pop_front();
}

float hxSynth::getFrequency() {
    std::lock_guard<std::mutex> l(mutex);
    return queue.empty() ? 0.0f : queue.back();
}

void hxSynth::reset() {
    std::lock_guard<std::mutex> l(mutex);
    queue.clear();
    phase = 0.0;
}

int hxSynth::getNumQueued() {
    std::lock_guard<std::mutex> l(mutex);
    return (int)queue.size();
}

int hxSynth::Read(void* destination, int length) {
    if (!destination || length <= 0) return 0;
    unsigned char* out = static_cast<unsigned char*>(destination);
    std::lock_guard<std::mutex> l(mutex);
    const int n = (int)queue.size();
    // Segment length in bytes: a block has at most n - 1 segment starts, so
    // the last queued value survives the pull.
    int seg = n <= 1 ? length : length / (n - 1) + 1;
    if (seg % 2) ++seg;
    const int segSamples = seg / 2;
    double increment = 0.0;
    double step = 0.0;
    for (int i = 0; i + 1 < length; i += 2) {
        if (i % seg == 0 && !queue.empty()) {
            increment = radiansPerSample(queue.front());
            if (queue.size() >= 2) {
                queue.pop_front();
                step = (radiansPerSample(queue.front()) - increment) / segSamples;
            } else {
                step = 0.0;
            }
        }
        // A tone standing at 0 Hz is silence, not the sine of the held
        // phase: the level fades out (and back in when the tone moves).
        const bool still = increment == 0.0 && step == 0.0;
        level = still ? std::max(0.0, level - kLevelStep) : std::min(1.0, level + kLevelStep);
        const int16_t s = (int16_t)(std::sin(phase) * kAmplitude * level);
        out[i] = (unsigned char)(s & 0xFF);
        out[i + 1] = (unsigned char)((s >> 8) & 0xFF);
        phase += increment;
        increment += step;
        if (phase > kTwoPi) phase -= kTwoPi;
        // A step of more than a turn (a frequency far beyond hearing), or
        // a falling phase: back into one turn, or the phase would grow
        // until adding a step changes it no more.
        if (phase > kTwoPi || phase < -kTwoPi) phase = std::fmod(phase, kTwoPi);
    }
    if (length % 2) out[length - 1] = 0;
    return length;
}

void hxSynth::link(const char* path) {
    n_printf("    hxSynth::link()  %s\n", path ? path : "");
    hxLinkSoundNode(kernelServer, this, path);
}

// ---------------------------------------------------------------------------
// Script interface

namespace {
void n_link(void* o, nCmd* cmd) { n_self<hxSynth>(o)->link(cmd->In()->GetS()); }
void n_setfrequency(void* o, nCmd* cmd) { n_self<hxSynth>(o)->setFrequency(cmd->In()->GetF()); }
void n_getfrequency(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<hxSynth>(o)->getFrequency()); }
void n_reset(void* o, nCmd*) { n_self<hxSynth>(o)->reset(); }
}  // namespace

bool n_hxsynth_init(nClass* cl, nKernelServer* ks) {
    hxSynth::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_link_s", N_FOURCC('L', 'I', 'N', 'K'), n_link);
    cl->AddCmd("v_setfrequency_f", N_FOURCC('S', 'F', 'R', 'Q'), n_setfrequency)->SetTakesNaN(true);
    cl->AddCmd("f_getfrequency_v", N_FOURCC('G', 'F', 'R', 'Q'), n_getfrequency);
    cl->AddCmd("v_reset_v", N_FOURCC('R', 'S', 'E', 'T'), n_reset);
    cl->EndCmds();
    return true;
}

void* n_hxsynth_new() { return n_new_object<hxSynth>(); }
