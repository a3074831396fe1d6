// End-to-end: the tone demo run by the engine shell renders, through the
// loopback device, a tone that glides to 880 Hz and then speech.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "audio/nwavfile.h"
#include "test/ntone.h"
#include "test/ntestsupport.h"

TEST(ToneDemo, ToneGlidesThenSpeechIsHeard) {
    ntest::TempDir tmp("tone_demo");
    std::string out = tmp.file("tone.wav");
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh --home " + getenv("HX_HOME") +
                      " home:demos/tone.tcl 6 " + out + " > " + tmp.file("log.txt") + " 2>&1";
    int rc = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc)) << ntest::readFile(tmp.file("log.txt"));
    ASSERT_EQ(WEXITSTATUS(rc), 0) << ntest::readFile(tmp.file("log.txt"));
    nSoundData d;
    std::string err;
    ASSERT_TRUE(nLoadWav(out, d, err)) << err;
    ASSERT_EQ(d.numChannels, 2);
    ASSERT_NEAR(d.GetDuration(), 6.0, 0.05);
    auto left = [&](double from, double to) {
        std::vector<int16_t> s;
        for (size_t i = (size_t)(from * d.sampleRate); i < (size_t)(to * d.sampleRate); ++i) s.push_back(d.samples[2 * i]);
        return s;
    };
    // 660 - 220 cos(2 pi t / 4): 504 Hz at 0.5 s, 880 Hz at 2 s; what is
    // heard lags by the sound thread's buffers (a few frames).
    const double early = ntone::frequency(left(0.45, 0.55), d.sampleRate);
    EXPECT_GT(early, 450.0);
    EXPECT_LT(early, 515.0);
    EXPECT_NEAR(ntone::frequency(left(1.9, 2.1), d.sampleRate), 880.0, 10.0);
    EXPECT_GT(ntone::rms(left(1.9, 2.1)), 3000.0);
    // Then the voice.
    EXPECT_GT(ntone::rms(left(3.3, 5.0)), 300.0);
}

// Rollway's sound set-up (scripts:audio.tcl) on a machine whose espeak-ng
// voice data is missing: the speech server warns once and stays quiet, and
// the program goes on (espeak-ng must not end the process).
TEST(SpeechSetUp, WithoutVoiceDataTheServerWarnsOnceAndTheProgramGoesOn) {
    ntest::TempDir tmp("speech_setup");
    ASSERT_EQ(system(("mkdir -p '" + tmp.file("data/espeak-ng-data") + "'").c_str()), 0);
    ntest::writeFile(tmp.file("run.tcl"), R"(
source [/sys/servers/file2.manglepath scripts:audio.tcl]
/sys/servers/speech.speak "Anna has joined the world."
/sys/servers/speech.speak "Anna said:"
puts "SPEAKING [/sys/servers/speech.isspeaking]"
puts ALIVE
exit 0
)");
    ntest::ScopedEnv data("ESPEAK_DATA_PATH", tmp.file("data"));
    std::string out;
    const int rc = ntest::runShell(tmp.file("run.tcl"), "", tmp.file("log.txt"), &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("SPEAKING false\nALIVE\n"), std::string::npos) << out;
    size_t warnings = 0;
    for (size_t at = out.find("Could not create voice"); at != std::string::npos;
         at = out.find("Could not create voice", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << out;
}
