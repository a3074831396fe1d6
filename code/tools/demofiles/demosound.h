#ifndef HX_DEMOSOUND_H
#define HX_DEMOSOUND_H
// What the build's sound-making tools (cwdemodata, ewdemodata) share beside
// demofiles.h: a sound saved as a 16-bit mono WAV file scaled to a peak
// level, and a footstep (or a shoe's knock).  Link naudio.
//
//   demofiles::saveSound(dir + "/step.wav", demofiles::footstep({0.2f, 80, 1400, 0, 34, 0.4f, 1}, 22050), 22050);

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/nwavfile.h"
#include "demofiles/demofiles.h"

namespace demofiles {

// Saves samples (any level) as 16-bit mono at rate Hz, scaled so that the
// loudest sample is level (0..1) of full scale; silence stays silent.  On
// failure an error line names the file; false.
inline bool saveSound(const std::string& path, const std::vector<float>& s, int rate, float level = 0.8f) {
    nSoundData d;
    d.sampleRate = rate;
    d.numChannels = 1;
    d.samples.resize(s.size());
    float peak = 0.0f;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    float gain = peak > 0.0f ? level / peak : 0.0f;
    for (size_t i = 0; i < s.size(); ++i) d.samples[i] = (int16_t)std::lround(s[i] * gain * 32767.0f);
    std::string err;
    return nSaveWav(path, d, err) || fail(path + ": " + err);
}

// A footstep: a thump at base Hz and a scuff of noise below cutoff Hz dying
// away at decay per second (the noise a little slower), with an optional
// ring at ring Hz (0: none) of ringGain, as a heel or a shoe on stone has.
struct Step {
    float seconds, base, cutoff, ring, decay, ringGain;
    unsigned seed;
};

inline std::vector<float> footstep(const Step& s, int rate) {
    return hit({s.seconds, s.base, s.cutoff, s.ring, 0.7f, s.decay, 1.2f, s.decay * 1.6f, s.ringGain, s.decay * 0.8f,
                0.002f, 1.0f, s.seed},
               rate);
}

}  // namespace demofiles

#endif
