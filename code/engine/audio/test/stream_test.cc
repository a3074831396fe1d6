// Streams: ".dyn" nodes fed on the sound thread, sources that name their
// stream class, unknown sources, cross-fades, nodes going away mid-stream.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/nstream.h"
#include "audiotest.h"

using namespace audiotest;

namespace {

// A tone stream, as a synthesizer feeds one: the frequency comes from its
// source object (an nenv under /sys/var), 440 Hz without one.
class ToneStream : public nStream {
public:
    static std::atomic<int> reads;
    static std::atomic<int> readsOffSoundThread;
    static std::atomic<int> readsOnMainThread;
    static std::atomic<int> destroyed;

    ~ToneStream() override { ++destroyed; }

    int Read(void* buffer, int length) override {
        ++reads;
        nAudioServer* a = static_cast<nAudioServer*>(kernelServer->Lookup("/sys/servers/audio"));
        if (!a || !a->IsSoundThread()) ++readsOffSoundThread;
        if (kernelServer->IsMainThread()) ++readsOnMainThread;
        UpdateXFadeBuffer(buffer, length / 2);
        double f = 440.0;
        if (nRoot* src = sourcePath.empty() ? nullptr : kernelServer->Lookup(sourcePath.c_str())) {
            std::string r;
            if (src->IsA("nenv")) f = atof(src->GetName()) > 0 ? atof(src->GetName()) : 440.0;
        }
        short* s = static_cast<short*>(buffer);
        for (int i = 0; i < length / 2; ++i) {
            s[i] = (short)std::lrint(16000.0 * std::sin(phase));
            phase += 2.0 * M_PI * f / sampleRate;
        }
        ModulateXFadeBuffer(buffer, length / 2);
        pos += length;
        return length;
    }
    // A source named ".../slow" delivers at 8000 Hz (as a microphone does).
    void SetSource(const char* path) override {
        nStream::SetSource(path);
        std::string p = path ? path : "";
        SetFormat(p.size() >= 5 && p.compare(p.size() - 5, 5, "/slow") == 0 ? 8000 : 44100, 1);
    }
    int Tell() override { return pos; }
    // Back to the start of the tone: without a cross-fade this is a jump.
    void Seek(int p) override {
        pos = p;
        if (p == 0) phase = 0.0;
    }

private:
    double phase = 0.0;
    int pos = 0;
};
std::atomic<int> ToneStream::reads{0};
std::atomic<int> ToneStream::readsOffSoundThread{0};
std::atomic<int> ToneStream::readsOnMainThread{0};
std::atomic<int> ToneStream::destroyed{0};

bool tone_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nstream", cl);
    return true;
}
void* tone_new() { return n_new_object<ToneStream>(); }

// A source object that names its stream class.
class ToneSource : public nRoot {};
void getstreamclass(void*, nCmd* cmd) { cmd->Out()->SetS("nteststream"); }
bool source_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("s_getstreamclass_v", N_FOURCC('G', 'S', 'C', 'L'), getstreamclass);
    cl->EndCmds();
    return true;
}
void* source_new() { return n_new_object<ToneSource>(); }

// A silent stream whose reads wait while its gate is shut: the sound thread
// then stays in its pass, holding the feeds it took for it, for as long as a
// test wants (as a pass that a busy machine delays would).
class GateStream : public nStream {
public:
    static std::atomic<bool> shut;
    static std::atomic<int> waiting;

    int Read(void* buffer, int length) override {
        ++waiting;
        while (shut.load()) n_sleep(0.001);
        --waiting;
        memset(buffer, 0, (size_t)length);
        return length;
    }
};
std::atomic<bool> GateStream::shut{false};
std::atomic<int> GateStream::waiting{0};

bool gate_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nstream", cl);
    return true;
}
void* gate_new() { return n_new_object<GateStream>(); }

class GateSource : public nRoot {};
void getgateclass(void*, nCmd* cmd) { cmd->Out()->SetS("ngatestream"); }
bool gatesource_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("s_getstreamclass_v", N_FOURCC('G', 'S', 'C', 'L'), getgateclass);
    cl->EndCmds();
    return true;
}
void* gatesource_new() { return n_new_object<GateSource>(); }

class StreamTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        kernel->FindClass("nstream");
        kernel->AddModule("nteststream", tone_init, nullptr, tone_new);
        kernel->AddModule("ntestsource", source_init, nullptr, source_new);
        kernel->AddModule("ngatestream", gate_init, nullptr, gate_new);
        kernel->AddModule("ngatesource", gatesource_init, nullptr, gatesource_new);
        GateStream::shut = false;
        ToneStream::reads = 0;
        ToneStream::readsOffSoundThread = 0;
        ToneStream::readsOnMainThread = 0;
    }
};

TEST_F(StreamTest, DynamicStreamIsReadOnTheSoundThreadAndHeard) {
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    nSoundNode* n = newNode("/usr/scene/voice/sound");
    // In the order the guests' voice nodes are made.
    ASSERT_TRUE(n->SetFile("VOIP_guest_3.dyn"));
    n->SetSource("/sys/servers/tone");
    n->SetLooping(true);
    n->SetPriority(2);
    nStream* s = n->GetStream();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsA("nteststream"));
    EXPECT_EQ(s->GetFileName(), "VOIP_guest_3.dyn");
    EXPECT_EQ(s->GetSourcePath(), "/sys/servers/tone");
    EXPECT_TRUE(s->IsOpen());

    n->Start();
    frame(0.0, {{n, {0, 0, -1}}});
    std::vector<int16_t> out = render(0.5);
    EXPECT_GT(ToneStream::reads.load(), 10);
    EXPECT_EQ(ToneStream::readsOffSoundThread.load(), 0);
    EXPECT_EQ(ToneStream::readsOnMainThread.load(), 0);
    std::vector<double> heard = channel(out, -1, kRate / 5);
    EXPECT_GT(rms(heard), 3000.0);
    EXPECT_NEAR(frequency(heard), 440.0, 3.0);
    EXPECT_GT(audio->GetNumStreamPasses(), 0u);

    // Stopped, it is no longer read.
    n->Stop();
    frame(0.5, {{n, {0, 0, -1}}});
    render(0.05);
    int reads = ToneStream::reads.load();
    EXPECT_LT(rms(channel(render(0.2), -1)), 20.0);
    EXPECT_EQ(ToneStream::reads.load(), reads);
}

TEST_F(StreamTest, RealTimeLoopbackKeepsWhatItMixesWithoutAGap) {
    // No sound card: the device mixes in real time on the sound thread, and
    // a recording keeps what a listener would have heard, however late the
    // thread's passes come.
    ASSERT_TRUE(audio->OpenDevice("loopback"));
    ASSERT_TRUE(audio->IsLoopback());
    EXPECT_FALSE(audio->IsRecording());
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    nSoundNode* n = newNode("/usr/scene/voice/sound");
    ASSERT_TRUE(n->SetFile("VOIP_guest_3.dyn"));
    n->SetSource("/sys/servers/tone");
    n->SetLooping(true);
    n->SetAmbient(true);
    frame(0.0, {{n, {0, 0, -1}}});
    for (int i = 0; i < 2000 && ToneStream::reads.load() == 0; ++i) n_sleep(0.005);
    ASSERT_GT(ToneStream::reads.load(), 0);
    EXPECT_EQ(run("/sys/servers/audio.recordloopback 0.5"), "true");
    EXPECT_EQ(run("/sys/servers/audio.isrecording"), "true");
    for (int i = 1; i < 6000 && audio->IsRecording(); ++i) {
        frame(i * 0.01, {{n, {0, 0, -1}}});
        n_sleep(0.005);
    }
    ASSERT_FALSE(audio->IsRecording());
    const std::string file = dir + "/heard.wav";
    ASSERT_TRUE(audio->SaveRecording(file.c_str()));
    nSoundData d;
    std::string err;
    ASSERT_TRUE(nLoadWav(file, d, err)) << err;
    EXPECT_EQ(d.numChannels, 2);
    EXPECT_EQ(d.GetNumFrames(), kRate / 2);
    const std::vector<double> heard = channel(d.samples, -1);
    for (size_t w = 0; w + 220 <= heard.size(); w += 220)
        ASSERT_GT(rms(std::vector<double>(heard.begin() + (long)w, heard.begin() + (long)w + 220)), 3000.0)
            << "a gap at " << w * 1000.0 / kRate << " ms";
    EXPECT_NEAR(frequency(heard), 440.0, 3.0);
}

// A guest's voice node is made exactly so, and never started: looping, it
// plays as soon as the scene reaches it.
TEST_F(StreamTest, LoopingDynamicNodeIsHeardWithoutStart) {
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    run("new nsoundnode /usr/scene/voice/sound");
    run("sel /usr/scene/voice/sound");
    for (const char* line : {".setfile VOIP_guest_4.dyn", ".setsource /sys/servers/tone", ".setlooping true",
                             ".setpriority 2", "sel /"})
        run(line);
    auto* n = static_cast<nSoundNode*>(kernel->Lookup("/usr/scene/voice/sound"));
    ASSERT_NE(n, nullptr);
    frame(0.0, {{n, {0, 0, -1}}});
    std::vector<double> heard = channel(render(0.3), -1, kRate / 10);
    EXPECT_GT(rms(heard), 3000.0);
    EXPECT_NEAR(frequency(heard), 440.0, 3.0);
}

TEST_F(StreamTest, ServerDefaultStreamClassWhenTheSourceNamesNone) {
    audio->SetDynStreamClass("nteststream");
    kernel->New("nenv", "/sys/var/880", "nroot");
    nSoundNode* n = newNode("/usr/scene/synth");
    n->SetFile("tone.dyn");
    n->SetSource("/sys/var/880");
    n->Start();
    frame(0.0, {{n, {0, 0, -1}}});
    std::vector<double> heard = channel(render(0.4), -1, kRate / 5);
    EXPECT_NEAR(frequency(heard), 880.0, 5.0);
}

TEST_F(StreamTest, StreamThatChangesItsRateKeepsPlaying) {
    audio->SetDynStreamClass("nteststream");
    kernel->New("nroot", "/sys/servers/fast", "nroot");
    kernel->New("nroot", "/sys/servers/slow", "nroot");
    nSoundNode* n = newNode("/usr/scene/mic");
    n->SetFile("mic.dyn");
    n->SetSource("/sys/servers/fast");
    n->SetAmbient(true);
    n->Start();
    frame(0.0, {{n, {0, 0, 0}}});
    EXPECT_NEAR(frequency(channel(render(0.3), -1, kRate / 10)), 440.0, 3.0);
    n->SetSource("/sys/servers/slow");
    EXPECT_EQ(n->GetStream()->GetSampleRate(), 8000);
    frame(0.3, {{n, {0, 0, 0}}});
    std::vector<double> heard = channel(render(0.5), -1, kRate / 5);
    EXPECT_GT(rms(heard), 3000.0);
    EXPECT_NEAR(frequency(heard), 440.0, 3.0);
}

TEST_F(StreamTest, UnknownSourcePlaysSilence) {
    struct Case {
        const char* what;
        const char* streamClass;
        const char* source;
    };
    const Case cases[] = {
        {"no such stream class", "nosuchstream", "/sys/servers/nothing"},
        {"a class that is no stream", "nenv", ""},
        {"stream class without a source", "nstream", "/sys/servers/nothing"},
    };
    for (const auto& c : cases) {
        audio->SetDynStreamClass(c.streamClass);
        nSoundNode* n = newNode("/usr/scene/guest");
        EXPECT_TRUE(n->SetFile("VOIP_guest_9.dyn")) << c.what;
        n->SetSource(c.source);
        n->SetLooping(true);
        n->Start();
        frame(0.0, {{n, {0, 0, -1}}});
        EXPECT_LT(rms(channel(render(0.2), -1)), 20.0) << c.what;
        EXPECT_TRUE(n->IsPlaying()) << c.what;
        n->Release();
        frame(0.2, {});
    }
}

TEST_F(StreamTest, NewSourceCrossFadesWithoutAStep) {
    // Fill the history with a steady level, then switch to silence.
    nStream s;
    s.Open("x.dyn");
    std::vector<short> block(441, 10000);
    s.UpdateXFadeBuffer(block.data(), 441);
    for (auto& v : block) v = 10000;
    s.ModulateXFadeBuffer(block.data(), 441);
    s.BeginXFade(441);
    EXPECT_TRUE(s.IsXFading());
    s.UpdateXFadeBuffer(block.data(), 441);
    for (short v : block) EXPECT_EQ(v, 0);   // a source that delivers nothing leaves silence
    s.ModulateXFadeBuffer(block.data(), 441);
    EXPECT_NEAR(block[0], 10000, 30);         // starts where the old sound was
    EXPECT_NEAR(block[220], 5000, 60);        // halfway
    EXPECT_NEAR(block[440], 0, 30);           // ends on the new sound
    EXPECT_FALSE(s.IsXFading());
    // A fade on a stream that never played fades in from silence.
    nStream fresh;
    fresh.Open("y.dyn");
    fresh.BeginXFade(100);
    std::vector<short> b(100);
    fresh.UpdateXFadeBuffer(b.data(), 100);
    for (auto& v : b) v = 8000;
    fresh.ModulateXFadeBuffer(b.data(), 100);
    EXPECT_LT(b[0], 200);
    EXPECT_EQ(b[99], 8000);
}

TEST_F(StreamTest, RestartDoesNotClick) {
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    nSoundNode* n = newNode("/usr/scene/voice");
    n->SetFile("v.dyn");
    n->SetSource("/sys/servers/tone");
    n->SetAmbient(true);
    n->Start();
    frame(0.0, {{n, {0, 0, 0}}});
    std::vector<int16_t> out = render(0.2);
    n->Start();   // restart while sounding
    frame(0.2, {{n, {0, 0, 0}}});
    std::vector<int16_t> more = render(0.3);
    out.insert(out.end(), more.begin(), more.end());
    // No sample step larger than a 440 Hz tone of this level can make.
    std::vector<double> x = channel(out, 0, kRate / 20);
    double maxStep = 0.0;
    for (size_t i = 1; i < x.size(); ++i) maxStep = std::max(maxStep, std::fabs(x[i] - x[i - 1]));
    EXPECT_LT(maxStep, 16000.0 * 2.0 * M_PI * 440.0 / 44100.0 * 1.3);
}

TEST_F(StreamTest, NodesComeAndGoWhileTheSoundThreadReads) {
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    double t = 0.0;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<nSoundNode*, vector3>> nodes;
        for (int i = 0; i < 4; ++i) {
            nSoundNode* n = newNode("/usr/scene/v" + std::to_string(i));
            n->SetFile("v.dyn");
            n->SetSource("/sys/servers/tone");
            n->Start();
            nodes.push_back({n, vector3((float)i, 0, -1)});
        }
        frame(t, nodes);
        render(0.03);
        // Release while the sound thread may be reading; deletion waits for
        // the main thread's safe point.
        for (auto& n : nodes) n.first->Release();
        script->Trigger();
        t += 0.03;
        frame(t, {});
        render(0.01);
        script->Trigger();
    }
    EXPECT_EQ(audio->GetNumVoices(), 0);
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
    nRoot* streams = kernel->Lookup("/sys/share/audio/streams");
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(streams->GetNumChildren(), 0);
}

TEST_F(StreamTest, ServerGoesBeforeItsNodes) {
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    nSoundNode* n = newNode("/usr/scene/voice");
    n->SetFile("v.dyn");
    n->SetSource("/sys/servers/tone");
    n->Start();
    frame(0.0, {{n, {0, 0, -1}}});
    render(0.05);
    audio->Release();
    script->Trigger();
    EXPECT_EQ(kernel->Lookup("/sys/servers/audio"), nullptr);
    // The node goes on without sound and goes away cleanly.
    n->Stop();
    n->Release();
    script->Trigger();
}

// A node goes while a late pass of the sound thread still holds its feed,
// and then the streams' folder goes (as in the kernel's teardown, which
// reaches /sys/share before the audio server): the stream lives until the
// feed lets go of it, and goes at the next safe point.  (Its reference of
// the tree was let go twice, and the feed's last read of it hit freed
// memory: the engine shell crashed at exit now and then on a busy machine.)
TEST_F(StreamTest, AStreamLivesAsLongAsALatePassHoldsItsFeed) {
    ASSERT_TRUE(audio->OpenDevice("loopback"));   // passes of their own, in real time
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    kernel->New("ngatesource", "/sys/servers/gate", "nroot");
    auto dynNode = [&](const char* path, const char* source) {
        nSoundNode* n = newNode(path);
        n->SetFile("v.dyn");
        n->SetSource(source);
        n->SetLooping(true);
        n->SetAmbient(true);
        return n;
    };
    nSoundNode* gated = dynNode("/usr/scene/gated", "/sys/servers/gate");
    nSoundNode* voice = dynNode("/usr/scene/voice", "/sys/servers/tone");
    frame(0.0, {{gated, {0, 0, -1}}, {voice, {0, 0, -1}}});
    for (int i = 0; i < 6000 && ToneStream::reads.load() == 0; ++i) n_sleep(0.005);
    ASSERT_GT(ToneStream::reads.load(), 0);

    // The next pass stops in the gated stream, holding both feeds.
    GateStream::shut = true;
    for (int i = 0; i < 6000 && GateStream::waiting.load() == 0; ++i) n_sleep(0.005);
    ASSERT_EQ(GateStream::waiting.load(), 1);
    const int before = ToneStream::destroyed.load();
    voice->Release();
    nRoot* streams = kernel->Lookup("/sys/share/audio/streams");
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(streams->GetNumChildren(), 1) << "the voice's stream has left the folder";
    streams->Release();
    EXPECT_EQ(ToneStream::destroyed.load(), before) << "the late pass still holds the voice's feed";

    // The pass ends and lets go of the feed; the stream goes at the safe point.
    const uint64_t passes = audio->GetNumStreamPasses();
    GateStream::shut = false;
    for (int i = 0; i < 6000 && audio->GetNumStreamPasses() < passes + 2; ++i) n_sleep(0.005);
    ASSERT_GE(audio->GetNumStreamPasses(), passes + 2);
    script->Trigger();
    EXPECT_EQ(ToneStream::destroyed.load(), before + 1);
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
}

// A ".dyn" node under /sys/servers is older than the streams' folder: the
// kernel's teardown reaches its stream first, and the node must still be
// able to let go of it.
TEST_F(StreamTest, NodeOlderThanItsStreamGoesWithTheKernel) {
    kernel->New("ntestsource", "/sys/servers/tone", "nroot");
    nSoundNode* n = newNode("/sys/servers/tone/sound");
    n->SetFile("v.dyn");
    n->SetSource("/sys/servers/tone");
    ASSERT_NE(n->GetStream(), nullptr);
    nRoot* streams = kernel->Lookup("/sys/share/audio/streams");
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(streams->GetNumChildren(), 1);
    delete kernel;
    kernel = nullptr;
}

}  // namespace
