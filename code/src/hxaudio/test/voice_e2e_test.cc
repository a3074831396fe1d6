// Two users talk in the yard: the simulation server and two headless
// engine-shell worlds, each its own process, on 127.0.0.1.  One of them
// has a microphone that hears a tone; the other's voice stream for her
// plays it, and what he hears (his audio server's real-time loopback
// device, recorded) is the tone: at its pitch, without a gap once it has
// begun, and as loud as her voice node's place makes it.

#include <sys/wait.h>

#include <cmath>
#include <map>
#include <sstream>

#include "audio/nwavfile.h"
#include "test/ntone.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

struct Heard {
    std::string name;
    int received = 0, played = 0, spurts = 0;
    double level = 0.0;
    double voiceAt[3] = {0, 0, 0};
};

struct Report {
    int id = 0;
    std::map<int, Heard> guests;
    double ears[3] = {0, 0, 0};
    std::string leave;
};

Report readReport(const std::string& file) {
    Report r;
    std::istringstream in(ntest::readFile(file));
    std::string key;
    while (in >> key) {
        if (key == "id") {
            in >> r.id;
        } else if (key == "guest") {
            int id;
            Heard h;
            in >> id >> h.name >> h.received >> h.played >> h.spurts >> h.level;
            r.guests[id] = h;
        } else if (key == "voiceat") {
            int id;
            in >> id;
            for (double& v : r.guests[id].voiceAt) in >> v;
        } else if (key == "ears") {
            for (double& v : r.ears) in >> v;
        } else if (key == "leave") {
            in >> r.leave;
        }
    }
    return r;
}

// A user's world for at most that many seconds; extra options for the
// client script, and the audio device.
pid_t startClient(const SimServerProcess& server, const std::string& user, double seconds, const std::string& report,
                  const std::string& microphone, const std::vector<std::string>& options, const std::string& device) {
    const std::string hxsh = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    const std::string script = std::string(getenv("HX_SOURCE_DIR")) + "/code/src/hxaudio/test/voice_client.tcl";
    std::vector<std::string> args = {hxsh,    script,         "-server", server.address(), "-user", user, "-password",
                                     "pw-" + user, "-seconds", std::to_string(seconds), "-report", report};
    args.insert(args.end(), options.begin(), options.end());
    pid_t pid = -1;
    ntest::runProcess(args, {{"HX_GFX", "null"}, {"HX_CAPTURE", microphone}, {"HX_AUDIO_DEVICE", device}}, "", &pid);
    return pid;
}

// What a listener heard, in windows of 5 ms: its level (both ears
// together) and where the sound is.
struct Hearing {
    std::vector<double> level;   // per window
    std::vector<double> mono;    // the two ears mixed
    static const int kWindow = 220;
};

Hearing hear(const nSoundData& d) {
    Hearing h;
    const int frames = d.GetNumFrames();
    for (int i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (int c = 0; c < d.numChannels; ++c) sum += d.samples[(size_t)i * d.numChannels + c];
        h.mono.push_back(sum / d.numChannels);
    }
    for (int w = 0; w + Hearing::kWindow <= frames; w += Hearing::kWindow) {
        double power = 0.0;
        for (int i = w; i < w + Hearing::kWindow; ++i)
            for (int c = 0; c < d.numChannels; ++c) power += std::pow((double)d.samples[(size_t)i * d.numChannels + c], 2);
        h.level.push_back(std::sqrt(power / Hearing::kWindow));
    }
    return h;
}

TEST(TwoUsersTalk, TheToneOneHearsCrossesTheServerToTheOthersEars) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    ntest::TempDir dir("voice_e2e");
    // anna's microphone hears a 440 Hz tone; bob's hears nothing.
    const double toneRms = 8000.0 / std::sqrt(2.0);
    nSoundData tone;
    tone.sampleRate = 8000;
    tone.numChannels = 1;
    tone.samples = ntone::sine(440.0, 8000, 8000, 8000.0);
    std::string err;
    ASSERT_TRUE(nSaveWav(dir.file("tone.wav"), tone, err)) << err;

    // anna talks until bob has gone; bob listens until his stream for her
    // has played three seconds of her voice (150 packets) and keeps what
    // he hears.
    const std::string annaReport = dir.file("anna.txt"), bobReport = dir.file("bob.txt");
    const std::string heardFile = dir.file("bob_heard.wav");
    pid_t anna = startClient(server, "anna", ntest::ceiling(120), annaReport, "fake:" + dir.file("tone.wav"),
                             {"-until", bobReport}, "");
    ASSERT_GT(anna, 0);
    ASSERT_TRUE(server.waitForLog("anna joined yard", ntest::ceiling(20))) << server.log();
    pid_t bob = startClient(server, "bob", ntest::ceiling(60), bobReport, "fake", {"-heard", "150", "-record", heardFile},
                            "loopback");
    ASSERT_GT(bob, 0);
    EXPECT_EQ(ntest::finishProcess(bob, ntest::ceilingMs(90)), 0);
    EXPECT_EQ(ntest::finishProcess(anna, ntest::ceilingMs(60)), 0);

    const Report a = readReport(annaReport), b = readReport(bobReport);
    ASSERT_GT(a.id, 0) << ntest::readFile(annaReport);
    ASSERT_GT(b.id, 0) << ntest::readFile(bobReport);
    ASSERT_EQ(b.guests.count(a.id), 1u) << ntest::readFile(bobReport);
    ASSERT_EQ(a.guests.count(b.id), 1u) << ntest::readFile(annaReport);

    // bob received anna's voice (about 50 packets a second while both were
    // in the world) and his stream for her played it at the tone's level.
    const Heard& annaAtBob = b.guests.at(a.id);
    EXPECT_EQ(annaAtBob.name, "anna");
    EXPECT_GT(annaAtBob.received, 50) << ntest::readFile(bobReport);
    EXPECT_GE(annaAtBob.played, 150) << ntest::readFile(bobReport);
    EXPECT_GT(annaAtBob.level, 3000.0) << ntest::readFile(bobReport);
    // bob's microphone heard only silence: he sent no voice.
    EXPECT_EQ(a.guests.at(b.id).received, 0) << ntest::readFile(annaReport);
    EXPECT_EQ(a.leave, "0");
    EXPECT_EQ(b.leave, "0");

    // What bob heard.  anna's voice node is where the server placed her
    // chair, 3 ft above it; bob's ears are his camera.  The sound falls off
    // as 1 / distance beyond 1 ft.
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) d2 += std::pow(annaAtBob.voiceAt[i] - b.ears[i], 2);
    const double distance = std::sqrt(d2);
    ASSERT_GT(distance, 1.0) << ntest::readFile(bobReport);
    const double expected = toneRms / distance;
    nSoundData recorded;
    ASSERT_TRUE(nLoadWav(heardFile, recorded, err)) << err;
    const Hearing h = hear(recorded);
    std::string why = ntest::readFile(bobReport) + "distance " + std::to_string(distance) + ", expected level " +
                            std::to_string(expected);
    // From the first window in which he hears her to the last (his world
    // ends while she still talks), a window is silent only where her
    // packets ran out (each time they do, a new spurt starts).  Silent is
    // well below her level, where only the output's dither is left.
    const double audible = expected * 0.1;
    size_t first = 0, last = h.level.size();
    while (first < h.level.size() && h.level[first] < audible) ++first;
    while (last > first && h.level[last - 1] < audible) --last;
    ASSERT_LT(first, last) << "bob heard nothing of anna; " << why;
    int gaps = 0;
    std::string gapsAt;
    size_t runStart = first, longestAt = first, longest = 0;
    for (size_t w = first; w <= last; ++w) {
        if (w < last && h.level[w] >= audible) continue;
        if (w - runStart > longest) longest = w - runStart, longestAt = runStart;
        if (w < last && h.level[w - 1] >= audible) {
            ++gaps;
            gapsAt += " " + std::to_string((int)((w - first) * Hearing::kWindow * 1000.0 / recorded.sampleRate)) + " ms";
        }
        runStart = w + 1;
    }
    why += "\ngaps at" + gapsAt;
    const double heardSeconds = (last - first) * Hearing::kWindow / (double)recorded.sampleRate;
    EXPECT_GT(heardSeconds, 2.0) << why;
    EXPECT_LE(gaps, annaAtBob.spurts - 1) << "gaps while her voice was there to play; " << why;
    // The tone at its pitch, as loud as her place makes it (a little less
    // where she sounds from above or below: the two ears' mix weighs such
    // sounds less).
    const std::vector<double> voice(h.mono.begin() + (long)(longestAt * Hearing::kWindow),
                                    h.mono.begin() + (long)((longestAt + longest) * Hearing::kWindow));
    EXPECT_GT(voice.size(), (size_t)recorded.sampleRate) << why;
    EXPECT_NEAR(ntone::frequency(voice, recorded.sampleRate), 440.0, 440.0 * 0.01) << why;
    std::vector<double> levels(h.level.begin() + (long)first, h.level.begin() + (long)last);
    std::nth_element(levels.begin(), levels.begin() + (long)levels.size() / 2, levels.end());
    const double level = levels[levels.size() / 2];
    EXPECT_GT(level, expected * 0.35) << why;
    EXPECT_LT(level, expected * 1.5) << why;
    std::printf("bob heard anna %.2f s at level %.0f (expected %.0f at %.1f ft), %d gaps (at%s), %d spurts\n",
                heardSeconds, level, expected, distance, gaps, gapsAt.c_str(), annaAtBob.spurts);
}

}  // namespace
