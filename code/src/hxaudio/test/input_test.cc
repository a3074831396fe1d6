// The microphone server on a fake capture device: nothing is kept before
// the first size request, the prebuffer, the failure path, linking sound
// nodes, and shutting down while the device delivers.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hxaudio/hxaudioinputserver.h"
#include "hxaudiotest.h"

namespace {

std::vector<int16_t> ramp(int n) {
    std::vector<int16_t> s((size_t)n);
    for (int i = 0; i < n; ++i) s[(size_t)i] = (int16_t)(i + 1);
    return s;
}

}  // namespace

class AudioInputTest : public HxAudioTest {};

TEST_F(AudioInputTest, KeepsDataOnlyAfterTheFirstSizeRequest) {
    nFakeCapture* fake = nullptr;
    useFakeMicrophone(ramp(100000), &fake);
    auto* in = make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
    ASSERT_TRUE(fake);
    ASSERT_TRUE(in->isRecording());
    // 3 blocks (samples 1..768) arrive before anyone asked: dropped.
    EXPECT_EQ(fake->Pump(3), 3);
    EXPECT_EQ(in->getBufferSize(), 0);
    // From now on the ring keeps them; reads are silent until the sixth
    // block (3072 bytes) has arrived.
    int16_t frame[160];
    for (int block = 1; block <= 6; ++block) {
        fake->Pump(1);
        EXPECT_EQ(in->getBufferSize(), block * 512);
        if (block < 6) {
            EXPECT_EQ(in->Read(frame, 2), 2);
            EXPECT_EQ(frame[0], 0) << "block " << block;
        }
    }
    EXPECT_EQ(in->Read(frame, sizeof frame), (int)sizeof frame);
    EXPECT_EQ(frame[0], 769) << "the first sample kept is the first after the size request";
    EXPECT_EQ(frame[159], 928);
    EXPECT_EQ(in->getBufferSize(), 6 * 512 - 320);
}

TEST_F(AudioInputTest, WithoutAMicrophoneReadsGiveSilence) {
    ntest::LogCapture log;
    useFakeMicrophone(ramp(1000), nullptr, true);
    auto* in = make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
    EXPECT_FALSE(in->isRecording());
    EXPECT_TRUE(log.contains("ERROR 0x00000001: Can't open WAVE In Device!\n \n    no capture device\n\n")) << log.text();
    EXPECT_FALSE(log.contains("WAVE In Device Open"));
    int16_t frame[160];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in->getBufferSize(), 0);
        EXPECT_EQ(in->Read(frame, sizeof frame), (int)sizeof frame);
        for (int16_t s : frame) ASSERT_EQ(s, 0);
    }
}

TEST_F(AudioInputTest, LinkSetsTheSourceOfSoundNodesOnly) {
    useFakeMicrophone(ramp(1000), nullptr);
    auto* in = make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
    auto* node = make<nSoundNode>("nsoundnode", "/usr/local/scene/mic/snd");
    make<nRoot>("n3dnode", "/usr/local/scene/plain");
    run("/sys/servers/audioin.link /usr/local/scene/plain");
    run("/sys/servers/audioin.link /usr/local/scene/nothing");
    EXPECT_EQ(node->GetSource(), "");
    in->link("/usr/local/scene/mic/snd");
    EXPECT_EQ(node->GetSource(), "/sys/servers/audioin");
}

TEST_F(AudioInputTest, ShutsDownWhileTheDeviceDelivers) {
    // A fake microphone in real time on its own thread: releasing the
    // server stops and joins it before the ring goes.
    nAudioCapture::SetFactory([] {
        auto f = std::make_unique<nFakeCapture>();
        f->SetBuffer(ramp(8000), true);
        return std::unique_ptr<nAudioCapture>(std::move(f));
    });
    ntest::LogCapture log;
    for (int round = 0; round < 3; ++round) {
        auto* in = make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
        in->getBufferSize();
        EXPECT_TRUE(ntest::waitUntil([&] { return in->getBufferSize() > 0; }, ntest::ceiling(5)));
        in->Release();
        script->Trigger();
        EXPECT_EQ(kernel->Lookup("/sys/servers/audioin"), nullptr);
    }
    EXPECT_TRUE(log.contains("HXAudioInputServer shutting down\n"));
}
