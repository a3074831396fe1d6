// The tone synthesizer: the first block against the formula, the glide
// between queued values, the queue's limit, reset, odd lengths, scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "hxaudio/hxsynth.h"
#include "hxaudiotest.h"
#include "test/ntone.h"

namespace {

std::vector<int16_t> pull(hxSynth* s, int samples) {
    std::vector<int16_t> out((size_t)samples);
    EXPECT_EQ(s->Read(out.data(), samples * 2), samples * 2);
    return out;
}

// Frequency of a stretch of samples.
double freqOf(const std::vector<int16_t>& s, size_t from, size_t to) {
    return ntone::frequency(std::vector<int16_t>(s.begin() + (long)from, s.begin() + (long)to), 44100);
}

}  // namespace

class SynthTest : public HxAudioTest {};

TEST_F(SynthTest, FirstBlockIsTheSineFormula) {
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    EXPECT_FLOAT_EQ(synth->getFrequency(), 440.0f);
    std::vector<int16_t> out = pull(synth, 4410);
    const double twoPi = 6.2831854820251465;
    const double inc = 440.0 * twoPi * (1.0 / 44100.0);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], (int16_t)(std::sin(phase) * 32767.0)) << "sample " << i;
        phase += inc;
        if (phase > twoPi) phase -= twoPi;
    }
    EXPECT_EQ(out[0], 0);
    // 0.1 s of 440 Hz: 44 periods, the peaks at full scale.
    int rising = 0;
    for (size_t i = 1; i < out.size(); ++i) rising += (out[i - 1] < 0 && out[i] >= 0) ? 1 : 0;
    EXPECT_EQ(rising, 43);   // crossings between the 44 periods
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 32700);
    // The phase runs on into the next pull: no jump at the seam.
    std::vector<int16_t> next = pull(synth, 10);
    EXPECT_NEAR(next[0], (int16_t)(std::sin(phase) * 32767.0), 1);
}

TEST_F(SynthTest, GlidesFromOneQueuedValueToTheNext) {
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    synth->setFrequency(880.0f);
    ASSERT_EQ(synth->getNumQueued(), 2);
    std::vector<int16_t> glide = pull(synth, 44100);
    EXPECT_NEAR(freqOf(glide, 0, 2205), 450.0, 15.0);          // the first 50 ms
    EXPECT_NEAR(freqOf(glide, 22050 - 1102, 22050 + 1102), 660.0, 15.0);
    EXPECT_NEAR(freqOf(glide, 44100 - 2205, 44100), 870.0, 15.0);
    // Only the last value stays, and the next pull is steady.
    EXPECT_EQ(synth->getNumQueued(), 1);
    EXPECT_FLOAT_EQ(synth->getFrequency(), 880.0f);
    std::vector<int16_t> steady = pull(synth, 44100);
    EXPECT_NEAR(freqOf(steady, 0, 22050), 880.0, 2.0);
    EXPECT_NEAR(freqOf(steady, 22050, 44100), 880.0, 2.0);
}

TEST_F(SynthTest, ManyQueuedValuesSpreadOverOneBlock) {
    // 440 (from the start) then 10 more values up to 990: a pull of 1 s
    // passes through all of them, the middle of the ramp at its middle.
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    for (int i = 1; i <= 10; ++i) synth->setFrequency(440.0f + 55.0f * i);
    std::vector<int16_t> out = pull(synth, 44100);
    EXPECT_NEAR(freqOf(out, 22050 - 1102, 22050 + 1102), 715.0, 20.0);
    EXPECT_EQ(synth->getNumQueued(), 1);
    EXPECT_FLOAT_EQ(synth->getFrequency(), 990.0f);
}

TEST_F(SynthTest, QueueKeepsTheFiftyMostRecentAndResetEmptiesIt) {
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    for (int i = 0; i < 60; ++i) synth->setFrequency(100.0f + i);
    EXPECT_EQ(synth->getNumQueued(), 50);
    EXPECT_FLOAT_EQ(synth->getFrequency(), 159.0f);
    // The oldest kept is 110: a pull of one sample per segment starts there.
    std::vector<int16_t> tiny = pull(synth, 1);
    (void)tiny;
    EXPECT_EQ(synth->getNumQueued(), 49);

    synth->reset();
    EXPECT_EQ(synth->getFrequency(), 0.0f);
    // No tone: the held phase's value throughout.
    std::vector<int16_t> flat = pull(synth, 500);
    for (int16_t v : flat) ASSERT_EQ(v, flat[0]);
}

TEST_F(SynthTest, OddLengthsWriteWholeSamplesOnly) {
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    std::vector<unsigned char> buf(16, 0xAB);
    EXPECT_EQ(synth->Read(buf.data(), 11), 11);
    EXPECT_EQ(buf[10], 0);
    for (size_t i = 11; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xAB) << "byte " << i << " past the block";
    EXPECT_EQ(synth->Read(buf.data(), 0), 0);
}

TEST_F(SynthTest, ScriptCommands) {
    ntest::LogCapture log;
    run("new hxsynth /sys/servers/synth");
    run("/sys/servers/synth.setfrequency 523.25");
    EXPECT_EQ(std::stod(run("/sys/servers/synth.getfrequency")), 523.25);
    run("/sys/servers/synth.reset");
    EXPECT_EQ(std::stod(run("/sys/servers/synth.getfrequency")), 0.0);
    auto* node = make<nSoundNode>("nsoundnode", "/usr/local/scene/tone/snd");
    run("/sys/servers/synth.link /usr/local/scene/tone/snd");
    EXPECT_EQ(node->GetSource(), "/sys/servers/synth");
    EXPECT_TRUE(log.contains("    hxSynth::link()  /usr/local/scene/tone/snd\n"));
}

// A tone that glides to 0 Hz and stays there ends in silence, not in the
// constant sine of its held phase (an offset that clicks when the sound
// stops or starts), without a jump on the way; it comes back as a tone.
TEST_F(SynthTest, ZeroHertzIsSilence) {
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    pull(synth, 1000);
    run("/sys/servers/synth.setfrequency 0");
    std::vector<int16_t> all = pull(synth, 441);  // glides down to 0 Hz
    for (int i = 0; i < 3; ++i) {
        std::vector<int16_t> more = pull(synth, 4410);
        all.insert(all.end(), more.begin(), more.end());
    }
    int jump = 0;
    for (size_t i = 1; i < all.size(); ++i) jump = std::max(jump, std::abs(all[i] - all[i - 1]));
    EXPECT_LE(jump, 2100);  // a 440 Hz tone's steepest step at full scale
    const std::vector<int16_t> last(all.end() - 4410, all.end());
    for (size_t i = 0; i < last.size(); ++i) ASSERT_EQ(last[i], 0) << "sample " << i << " of the last block";
    run("/sys/servers/synth.setfrequency 440");
    pull(synth, 441);
    std::vector<int16_t> tone = pull(synth, 4410);
    EXPECT_GT(ntone::rms(tone), 20000.0);
    EXPECT_NEAR(freqOf(tone, 0, tone.size()), 440.0, 5.0);
}

// A frequency written as "nan" in a script is refused with a line in the
// log, as one given from C++ is, not with a script error.
TEST_F(SynthTest, NaNFromAScriptIsRefusedWithALogLine) {
    make<hxSynth>("hxsynth", "/sys/servers/synth");
    ntest::LogCapture log;
    std::string r;
    EXPECT_TRUE(script->Run("/sys/servers/synth.setfrequency NaN", r)) << r;
    EXPECT_TRUE(log.contains("hxSynth::setFrequency()  nan is no frequency, ignored\n")) << log.text();
    EXPECT_FLOAT_EQ(std::stof(run("/sys/servers/synth.getfrequency")), 440.0f);
}

// A frequency that is no number (or no finite one) is refused, and reset
// starts the phase afresh: neither one bad value nor one far beyond
// hearing leaves the tone silent for the rest of the session.
TEST_F(SynthTest, NoValueSilencesTheToneForGood) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float hz;
        bool script;   // sent as a script line (else called from C++)
        bool refused;  // the value is not queued
        bool reset;    // reset before the next tone
    };
    const Case cases[] = {
        {inf, true, true, false},         {-inf, true, true, false},    {std::nanf(""), false, true, false},
        {std::nanf(""), false, true, true}, {1e30f, true, false, false}, {1e30f, true, false, true},
        {-3e38f, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + (c.reset ? ", reset" : ""));
        run("catch {delete /sys/servers/synth}");
        auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
        pull(synth, 1000);
        if (c.script) {
            char line[128];
            snprintf(line, sizeof(line), "/sys/servers/synth.setfrequency %g", (double)c.hz);
            run(std::isinf(c.hz) ? std::string("/sys/servers/synth.setfrequency ") + (c.hz > 0 ? "Inf" : "-Inf")
                                 : std::string(line));
        } else {
            synth->setFrequency(c.hz);
        }
        EXPECT_EQ(synth->getNumQueued(), c.refused ? 1 : 2);
        if (c.refused) {
            EXPECT_FLOAT_EQ(synth->getFrequency(), 440.0f);
        }
        pull(synth, 4410);
        if (c.reset) run("/sys/servers/synth.reset");
        run("/sys/servers/synth.setfrequency 523.25");
        pull(synth, 4410);  // glides to the new value
        std::vector<int16_t> tone = pull(synth, 4410);
        EXPECT_GT(ntone::rms(tone), 20000.0);
        EXPECT_NEAR(freqOf(tone, 0, tone.size()), 523.25, 5.0);
    }
}
