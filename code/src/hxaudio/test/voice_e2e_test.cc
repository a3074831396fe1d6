// Two users talk in the yard: the simulation server and two headless
// engine-shell worlds, each its own process, on 127.0.0.1.  One of them
// has a microphone that hears a tone; the other's voice stream for her
// plays it.

#include <sys/wait.h>

#include <map>
#include <sstream>

#include "audio/nwavfile.h"
#include "test/ntone.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

struct Heard {
    std::string name;
    int received = 0, played = 0;
    double level = 0.0;
};

struct Report {
    int id = 0;
    std::map<int, Heard> guests;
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
            in >> id >> h.name >> h.received >> h.played >> h.level;
            r.guests[id] = h;
        } else if (key == "leave") {
            in >> r.leave;
        }
    }
    return r;
}

pid_t startClient(const SimServerProcess& server, const std::string& user, int seconds, const std::string& report,
                  const std::string& microphone) {
    const std::string hxsh = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    const std::string script = std::string(getenv("HX_SOURCE_DIR")) + "/code/src/hxaudio/test/voice_client.tcl";
    pid_t pid = -1;
    ntest::runProcess({hxsh, script, "-server", server.address(), "-user", user, "-password", "pw-" + user, "-seconds",
                       std::to_string(seconds), "-report", report},
                      {{"HX_GFX", "null"}, {"HX_CAPTURE", microphone}}, "", &pid);
    return pid;
}

TEST(TwoUsersTalk, TheToneOneHearsCrossesTheServerToTheOthersVoiceStream) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    ntest::TempDir dir("voice_e2e");
    // anna's microphone hears a 440 Hz tone; bob's hears nothing.
    nSoundData tone;
    tone.sampleRate = 8000;
    tone.numChannels = 1;
    tone.samples = ntone::sine(440.0, 8000, 8000, 8000.0);
    std::string err;
    ASSERT_TRUE(nSaveWav(dir.file("tone.wav"), tone, err)) << err;

    const std::string annaReport = dir.file("anna.txt"), bobReport = dir.file("bob.txt");
    pid_t anna = startClient(server, "anna", 9, annaReport, "fake:" + dir.file("tone.wav"));
    ASSERT_GT(anna, 0);
    ASSERT_TRUE(server.waitForLog("anna joined yard", 20)) << server.log();
    pid_t bob = startClient(server, "bob", 6, bobReport, "fake");
    ASSERT_GT(bob, 0);
    EXPECT_EQ(ntest::finishProcess(bob, 40000), 0);
    EXPECT_EQ(ntest::finishProcess(anna, 40000), 0);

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
    EXPECT_GT(annaAtBob.played, 25) << ntest::readFile(bobReport);
    EXPECT_GT(annaAtBob.level, 3000.0) << ntest::readFile(bobReport);
    // bob's microphone heard only silence: he sent no voice.
    EXPECT_EQ(a.guests.at(b.id).received, 0) << ntest::readFile(annaReport);
    EXPECT_EQ(a.leave, "0");
    EXPECT_EQ(b.leave, "0");
}

}  // namespace
