// End-to-end: the sound demo run by the engine shell renders, through the
// loopback device, a hum that pans as the camera turns.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/nwavfile.h"
#include "test/ntestsupport.h"

namespace {

TEST(SoundDemo, HumPansAsTheCameraTurns) {
    ntest::TempDir tmp("sound_pan");
    std::string out = tmp.file("sound_pan.wav");
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh --home " + getenv("HX_HOME") +
                      " home:demos/sound_pan.tcl 8 " + out + " > /dev/null 2>&1";
    int rc = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    ASSERT_EQ(WEXITSTATUS(rc), 0);
    nSoundData d;
    std::string err;
    ASSERT_TRUE(nLoadWav(out, d, err)) << err;
    ASSERT_EQ(d.numChannels, 2);
    ASSERT_NEAR(d.GetDuration(), 8.0, 0.05);
    // Balance (right - left) / (right + left) over 0.2 s from time t.
    auto balance = [&](double t, double* level) {
        size_t a = (size_t)(t * d.sampleRate), b = a + (size_t)(0.2 * d.sampleRate);
        double l = 0.0, r = 0.0;
        for (size_t i = a; i < b; ++i) {
            l += (double)d.samples[2 * i] * d.samples[2 * i];
            r += (double)d.samples[2 * i + 1] * d.samples[2 * i + 1];
        }
        l = std::sqrt(l / (double)(b - a));
        r = std::sqrt(r / (double)(b - a));
        *level = (l + r) / 2.0;
        return (r - l) / (r + l);
    };
    // The camera turns right once in 10 s: the hum starts at the right ear,
    // is in front after 2.5 s, at the left ear after 5 s, behind after 7.5 s.
    struct Case {
        double t, low, high;
    };
    const Case cases[] = {{0.1, 0.8, 1.0}, {2.4, -0.25, 0.25}, {4.9, -1.0, -0.8}, {7.4, -0.25, 0.25}};
    for (const auto& c : cases) {
        double level = 0.0;
        double b = balance(c.t, &level);
        EXPECT_GT(b, c.low) << "at " << c.t << " s";
        EXPECT_LT(b, c.high) << "at " << c.t << " s";
        EXPECT_GT(level, 1000.0) << "at " << c.t << " s";
    }
}

}  // namespace
