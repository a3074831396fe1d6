// A vehicle of Curbwalk's street as the learner hears it through the real
// sound engine (the loopback device): its engine's pitch is higher while it
// comes and lower while it goes, by the Doppler effect of its lane's speed,
// whatever the camera does.

#include "audiotest.h"
#include "cwtest.h"

using namespace cwtest;

namespace {

TEST_F(CurbwalkTest, APassingVehicleIsHeardHigherThenLower) {
    // Every engine sound a 1000 Hz tone.
    nSoundData tone = audiotest::tone(1000.0, 1.0);
    std::string err;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(nSaveWav(home.file("sounds/vehicle/" + std::to_string(i) + ".wav"), tone, err)) << err;
    auto* audio = make<nAudioServer>("naudioserver", "/sys/servers/audio");
    ASSERT_TRUE(audio->OpenLoopback(audiotest::kRate, 2));
    audio->SetListenerNode("/usr/share/scene/avatar/head");
    node<nLinkNode>("nlinknode", "/usr/share/scene/world")->SetTarget("/usr/local/scene");
    auto* loop = make<cwRenderHandler>("cwrenderhandler", "/observer");
    loop->SetGrid(false);
    loop->SetSleep(0.0f);
    cwApp* app = makeApp();
    app->setTrafficSpeed(100.0f);   // lane 0: 146.7 feet (44.7 metres) a second
    app->setTrafficAmount(1.0f);    // the next vehicle more than 6 s away
    head->Ty(5.3f);
    // The camera looks elsewhere: only the head counts.
    camera->Txyz(500.0f, 300.0f, -500.0f);
    camera->Ry(77.0f);

    loop->StartSingleStep();
    time->SetTime(0.0);
    app->addVehicle();
    cwVehicle* v = vehicle(0);
    ASSERT_NE(v, nullptr);
    v->setLane(0);
    v->setRoadLength(800.0f);   // from x -400 to +400 on the near side
    v->reset();

    // Frames of 10 ms; the sound of those in a window is kept.  Coming from
    // x -330 to -180 (nearly straight at the learner), going from x +190
    // to +330.
    std::vector<int16_t> coming, going;
    const double dt = 0.01;
    for (int i = 0; i <= 500; ++i) {
        double t = i * dt;
        time->SetTime(t);
        ASSERT_TRUE(loop->RenderSingleStep());
        std::vector<int16_t>* keep = (t >= 0.5 && t < 1.5) ? &coming : (t >= 4.0 && t < 5.0) ? &going : nullptr;
        if (!keep) continue;
        std::vector<int16_t> part((size_t)(dt * audiotest::kRate) * 2);
        ASSERT_TRUE(audio->RenderLoopback(part.data(), (int)(part.size() / 2)));
        keep->insert(keep->end(), part.begin(), part.end());
    }
    const double c = 343.3, speed = 146.6667 * 0.3048;
    EXPECT_NEAR(audiotest::frequency(audiotest::channel(coming, -1)), 1000.0 * c / (c - speed * 0.99), 12.0);
    EXPECT_NEAR(audiotest::frequency(audiotest::channel(going, -1)), 1000.0 * c / (c + speed * 0.99), 12.0);
}

}  // namespace
