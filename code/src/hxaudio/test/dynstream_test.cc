// The dynamic sound stream: which source it reads, sources that are not
// sources or go away, the microphone at the stream's rate, and a sound
// node that plays the synthesizer through the audio server.

#include <gtest/gtest.h>

#include "hxaudio/hxaudioinputserver.h"
#include "hxaudio/hxdynstream.h"
#include "hxaudio/hxhawkvoiceserver.h"
#include "hxaudio/hxspeechserver.h"
#include "hxaudio/hxsynth.h"
#include "hxaudiotest.h"
#include "test/ntone.h"

class DynStreamTest : public HxAudioTest {
protected:
    hxDynStream* stream(const char* fileName) {
        auto* s = make<hxDynStream>("hxdynstream", "/sys/share/audio/streams/test");
        s->Open(fileName);
        return s;
    }
    std::vector<int16_t> pull(hxDynStream* s, int samples, int* result = nullptr) {
        std::vector<int16_t> out((size_t)samples, 1234);
        int r = s->Read(out.data(), samples * 2);
        if (result) *result = r;
        return out;
    }
    static bool silent(const std::vector<int16_t>& v) {
        for (int16_t x : v)
            if (x != 0) return false;
        return true;
    }
};

TEST_F(DynStreamTest, VoiceComesBeforeTheSynthesizerAndTheSynthesizerStaysBound) {
    ntest::LogCapture log;
    make<hxSynth>("hxsynth", "/sys/servers/synth");
    auto* voice = make<hxHawkVoiceServer>("hxhawkvoiceserver", "/sys/servers/hawkvoice");
    hxDynStream* s = stream("VOIP_guest_3.dyn");
    EXPECT_EQ(s->GetSampleRate(), 44100);
    EXPECT_EQ(s->GetNumChannels(), 1);
    s->SetSource("/sys/servers/synth");
    EXPECT_TRUE(log.contains("##hxDynStream::SetSource()  /sys/servers/synth\n"));
    int r = 0;
    EXPECT_GT(ntone::rms(pull(s, 4410, &r)), 10000.0) << "the tone";
    EXPECT_EQ(r, 8820);

    s->SetSource("/sys/servers/hawkvoice");
    EXPECT_EQ(s->getSynthSource(), "/sys/servers/synth");
    EXPECT_EQ(s->getVoiceSource(), "/sys/servers/hawkvoice");
    // Sender 3 is not live: the voice server answers with silence.
    EXPECT_TRUE(silent(pull(s, 4410, &r)));
    EXPECT_EQ(r, 8820);

    // The voice server goes: the synthesizer plays again.
    voice->Release();
    script->Trigger();
    EXPECT_GT(ntone::rms(pull(s, 4410, &r)), 10000.0);
    EXPECT_EQ(r, 8820);
}

TEST_F(DynStreamTest, WithoutAUsableSourceReadsGiveNothing) {
    make<nRoot>("n3dnode", "/usr/local/scene/plain");
    hxDynStream* s = stream("x.dyn");
    int r = -1;
    pull(s, 100, &r);
    EXPECT_EQ(r, 0) << "no source yet";
    for (const char* path : {"/usr/local/scene/plain", "/usr/local/scene/nothing", ""}) {
        s->SetSource(path);
        pull(s, 100, &r);
        EXPECT_EQ(r, 0) << path;
    }
    EXPECT_EQ(s->Tell(), 0);
    s->Seek(1000);
    EXPECT_EQ(s->Tell(), 0);

    // A source released before the read, and another object made at its
    // path, is not read as a source of the old kind.
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    s->SetSource("/sys/servers/synth");
    synth->Release();
    script->Trigger();
    make<nRoot>("n3dnode", "/sys/servers/synth");
    pull(s, 100, &r);
    EXPECT_EQ(r, 0);
}

TEST_F(DynStreamTest, RelativeSourcePathsAreBoundByFullName) {
    make<hxSynth>("hxsynth", "/sys/servers/synth");
    hxDynStream* s = stream("x.dyn");
    run("sel /sys/servers");
    s->SetSource("synth");
    run("sel /");
    EXPECT_EQ(s->getSynthSource(), "/sys/servers/synth");
    int r = 0;
    pull(s, 100, &r);
    EXPECT_EQ(r, 200);
}

TEST_F(DynStreamTest, MicrophoneIsConvertedToTheStreamRate) {
    nFakeCapture* fake = nullptr;
    useFakeMicrophone(ntone::sine(440.0, 8000, 8000), &fake);
    make<hxAudioInputServer>("hxaudioinputserver", "/sys/servers/audioin");
    hxDynStream* s = stream("mic.dyn");
    s->SetSource("/sys/servers/audioin");
    pull(s, 10);   // the reader is there: the ring starts keeping blocks
    fake->Pump(9);   // 4608 bytes: 0.288 s (the ring holds 0.32 s)
    std::vector<int16_t> heard;
    for (int i = 0; i < 10; ++i) {
        int r = 0;
        std::vector<int16_t> block = pull(s, 1000, &r);
        EXPECT_EQ(r, 2000);
        heard.insert(heard.end(), block.begin(), block.end());
    }
    // 10000 samples at 44100 Hz: 0.23 s of the 0.29 s that arrived, all of
    // it the tone at its pitch.
    std::vector<int16_t> tail(heard.begin() + 200, heard.end());
    EXPECT_NEAR(ntone::frequency(tail, 44100), 440.0, 3.0);
    EXPECT_GT(ntone::rms(tail), 4000.0);
}

TEST_F(DynStreamTest, SoundNodePlaysTheSynthesizerThroughTheAudioServer) {
    nAudioServer* audio = makeAudio();
    auto* synth = make<hxSynth>("hxsynth", "/sys/servers/synth");
    synth->setFrequency(660.0f);
    auto* node = make<nSoundNode>("nsoundnode", "/usr/local/scene/tone/snd");
    node->SetAmbient(true);
    node->SetFile("tone.dyn");
    node->SetLooping(true);
    synth->link("/usr/local/scene/tone/snd");
    ASSERT_TRUE(node->GetStream());
    EXPECT_TRUE(node->GetStream()->IsA("hxdynstream"));
    double t = 0.0;
    std::vector<int16_t> heard = play(audio, {node}, 1.0, t);
    std::vector<int16_t> steady(heard.begin() + 22050, heard.end());
    EXPECT_NEAR(ntone::frequency(steady, 44100), 660.0, 5.0);
    EXPECT_GT(ntone::rms(steady), 3000.0);
}
