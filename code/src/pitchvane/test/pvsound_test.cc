// The lesson as the learner hears it through the real sound engine (the
// loopback device): the source's own note between trials, then during a
// trial the note higher while the vehicle comes and lower while it goes.

#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "audiotest.h"
#include "pvtest.h"
#include "scene/nlinknode.h"

using namespace pvtest;

namespace {

TEST_F(PitchvaneTest, TheToneIsTheNoteHeardFromTheVehicle) {
    auto* audio = make<nAudioServer>("naudioserver", "/sys/servers/audio");
    ASSERT_TRUE(audio->OpenLoopback(audiotest::kRate, 2));
    node<nLinkNode>("nlinknode", "/usr/share/scene/world")->SetTarget("/usr/local/scene");
    for (const char* path : {"/usr/local/scene/vehicle/soundpos/snd", "/usr/local/scene/sounds/preview_enable/snd"}) {
        auto* snd = node<nSoundNode>("nsoundnode", path);
        snd->SetFile("synth.dyn");
        snd->SetLooping(true);
        snd->SetAmbient(true);
        synth->link(path);
    }
    auto* loop = make<pvRenderHandler>("pvrenderhandler", "/observer");
    loop->SetSleep(0.0f);
    pvApp* app = make<pvApp>("pvapp", "/app");
    loop->StartSingleStep();

    // Frames of 10 ms at time t; the sound of the frames in [from, to).
    const double dt = 0.01;
    auto listen = [&](double start, double from, double to, double until) {
        std::vector<int16_t> kept;
        for (double t = start; t < until - 1e-9; t += dt) {
            time->SetTime(t);
            EXPECT_TRUE(loop->RenderSingleStep());
            std::vector<int16_t> part((size_t)(dt * audiotest::kRate) * 2);
            EXPECT_TRUE(audio->RenderLoopback(part.data(), (int)(part.size() / 2)));
            if (t >= from && t < to) kept.insert(kept.end(), part.begin(), part.end());
        }
        return audiotest::frequency(audiotest::channel(kept, -1));
    };
    EXPECT_NEAR(listen(0.0, 0.3, 0.8, 0.8), 440.0, 3.0) << "the preview: the note itself";

    app->setFrequency(500.0f);
    EXPECT_NEAR(listen(0.8, 1.1, 1.6, 1.6), 500.0, 3.0) << "the preview follows the setting";

    time->SetTime(2.0);
    app->toggleTrial();
    // Cruising at 20 m/s, coming (e 2.5 to 3.5) and going (e 6.5 to 7.5).
    double coming = listen(2.0, 4.5, 5.5, 5.5);
    double going = listen(5.5, 8.5, 9.5, 9.5);
    EXPECT_NEAR(coming, 500.0 / (1.0 - 20.0 / 340.0), 6.0);
    EXPECT_NEAR(going, 500.0 / (1.0 + 20.0 / 340.0), 6.0);
}

}  // namespace
