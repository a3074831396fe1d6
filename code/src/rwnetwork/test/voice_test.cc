// The network session's voice: the voice server's playback buffer per
// guest, the captured voice sent to the guests in talk range, and received
// voice filed under its sender (a fake microphone playing a tone).

#include <cmath>
#include <cstdint>
#include <thread>

#include "hxaudio/hxhawkvoiceserver.h"
#include "networktest.h"

namespace {

// A 16-bit mono WAV of a loud 440 Hz tone at 8000 Hz.
void writeTone(const std::string& file, double seconds) {
    const int rate = 8000, n = (int)(rate * seconds);
    std::string data;
    for (int i = 0; i < n; ++i) {
        const int16_t v = (int16_t)(16000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        data += (char)(v & 0xff);
        data += (char)((v >> 8) & 0xff);
    }
    auto u32 = [](uint32_t v) { return std::string{(char)(v & 0xff), (char)(v >> 8 & 0xff), (char)(v >> 16 & 0xff), (char)(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{(char)(v & 0xff), (char)(v >> 8)}; };
    const std::string wav = "RIFF" + u32(36 + (uint32_t)data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                            u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32((uint32_t)data.size()) + data;
    ntest::writeFile(file, wav);
}

class VoiceTest : public NetworkTest {
protected:
    void SetUp() override {
        writeTone(home.file("tone.wav"), 1.0);
        capture = std::make_unique<ntest::ScopedEnv>("HX_CAPTURE", "fake:" + home.file("tone.wav"));
        NetworkTest::SetUp();
        kernel->New("hxaudioinputserver", "/sys/servers/audioin");
        voice = static_cast<hxHawkVoiceServer*>(kernel->New("hxhawkvoiceserver", "/sys/servers/hawkvoice"));
    }
    void TearDown() override {
        NetworkTest::TearDown();
        capture.reset();
    }
    std::unique_ptr<ntest::ScopedEnv> capture;
    hxHawkVoiceServer* voice = nullptr;
};

TEST_F(VoiceTest, AGuestHasAVoiceBufferAndASoundNodeWhileItIsThere) {
    addGuest(5);
    EXPECT_TRUE(voice->hasBuffer(5));
    EXPECT_NE(kernel->Lookup("/usr/local/scene/guests/5/voice/sound"), nullptr);
    net->removeGuest(5);
    EXPECT_FALSE(voice->hasBuffer(5));
    // A guest that exists already keeps itself; its buffer is made anew.
    addGuest(6);
    net->removeGuest(6);
    addGuest(6);
    net->stop();
    EXPECT_FALSE(voice->hasBuffer(6)) << "stop takes the guests' voice buffers";
}

TEST_F(VoiceTest, VoiceGoesToGuestsInTalkRangeAndComesBackUnderItsSender) {
    net->setID(3);
    startAndPlace();
    addGuest(5);  // 5 ft in front: in talk range
    addGuest(7);  // 100 ft away: out of it
    serverSend(bundleOf({packetBytes(PKTTYP_POSITION, 5, 10.0f, 14.0f), packetBytes(PKTTYP_POSITION, 7, 110.0f, 20.0f)}));
    waitForClient();

    // Ticks in real time while the fake microphone plays its tone.
    std::string sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ntest::ceilingMs(3));
    while (sent.empty() && std::chrono::steady_clock::now() < end) {
        net->tick(body, -0.75f);
        for (const std::string& d : serverDrain()) {
            hxnSimPacket p(d.data(), (int)d.size());
            if (p.hasVoice()) sent = d;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(sent.empty()) << "no voice was sent";
    hxnSimPacket p(sent.data(), (int)sent.size());
    int n = 0;
    const uint8_t* ids = p.getVoiceRecipients(n);
    EXPECT_EQ(std::vector<int>(ids, ids + n), std::vector<int>{5});
    matrix44 m;
    float distance;
    bool inRange = false;
    ASSERT_TRUE(net->getGuestState(5, m, distance, inRange));
    EXPECT_TRUE(inRange);
    ASSERT_TRUE(net->getGuestState(7, m, distance, inRange));
    EXPECT_FALSE(inRange);

    // The same packet as guest 5's: its voice is filed under 5.
    std::string asGuest = sent;
    asGuest[3] = 5;
    serverSend(bundleOf({asGuest}));
    waitForClient();
    net->tick(body, -0.75f);
    EXPECT_FALSE(voice->getCachedKeys(5).empty());
    EXPECT_TRUE(voice->getCachedKeys(7).empty());
}

}  // namespace
