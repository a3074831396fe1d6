// Sound nodes in the scene: their place comes from the scene pass, the
// listener from the camera, and switched-off parts of the scene are silent.

#include <gtest/gtest.h>

#include "audiotest.h"
#include "gfx/ngfxserver.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"

using namespace audiotest;

namespace {

class SceneSoundTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        gfx = static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->SetRecording(false);
        ASSERT_TRUE(gfx->OpenDisplay());
        sg = static_cast<nSceneGraph2*>(kernel->New("nscenegraph2", "/sys/servers/sgraph2", "nroot"));
        kernel->New("n3dnode", "/usr/share/scene");
        camera = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/camera"));
        hum = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/hum"));
        snd = static_cast<nSoundNode*>(kernel->New("nsoundnode", "/usr/share/scene/hum/snd"));
        wav = writeWav("hum.wav", tone(440.0, 0.5));
        snd->SetFile(wav.c_str());
        snd->SetLooping(true);
        snd->Start();
    }
    // A frame as a main loop draws it.
    void sceneFrame() {
        audio->BeginScene(t);
        ASSERT_TRUE(sg->RenderFrame("/usr/share/scene", "/usr/share/scene/camera"));
        audio->EndScene();
        t += 0.1;
    }
    // Right minus left over right plus left, and the level.
    std::pair<double, double> listen() {
        sceneFrame();
        std::vector<int16_t> out = render(0.1);
        double l = rms(channel(out, 0, kRate / 50)), r = rms(channel(out, 1, kRate / 50));
        return {(r + l) > 0.0 ? (r - l) / (r + l) : 0.0, (l + r) / 2.0};
    }

    nGfxServer* gfx = nullptr;
    nSceneGraph2* sg = nullptr;
    n3DNode* camera = nullptr;
    n3DNode* hum = nullptr;
    nSoundNode* snd = nullptr;
    std::string wav;
    double t = 0.0;
};

TEST_F(SceneSoundTest, PansAsTheCameraTurns) {
    hum->Txyz(5.0f, 0.0f, 0.0f);
    struct Case {
        float yaw;
        double low, high;
    };
    // Facing -z the sound at +x is on the right; turned round, on the left;
    // facing it or turned away from it, in the middle.
    const Case cases[] = {{0.0f, 0.5, 1.0}, {180.0f, -1.0, -0.5}, {-90.0f, -0.1, 0.1}, {90.0f, -0.1, 0.1},
                          {75.0f, 0.05, 0.6}, {-105.0f, -0.6, -0.05}, {60.0f, 0.1, 0.9}, {120.0f, -0.9, -0.1}};
    for (const auto& c : cases) {
        camera->Ry(c.yaw);
        auto [balance, level] = listen();
        EXPECT_GT(balance, c.low) << "yaw " << c.yaw;
        EXPECT_LT(balance, c.high) << "yaw " << c.yaw;
        EXPECT_GT(level, 500.0) << "yaw " << c.yaw;
    }
}

TEST_F(SceneSoundTest, PlaceComesFromEveryEnclosingNode) {
    // The listener rides on an avatar far from the origin; the sound sits
    // 5 units to its right through two levels of parents.
    n3DNode* avatar = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/avatar"));
    avatar->Txyz(100.0f, 0.0f, 50.0f);
    camera->Release();
    camera = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/avatar/camera"));
    n3DNode* group = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/group"));
    group->Txyz(100.0f, 0.0f, 0.0f);
    hum->Release();
    hum = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/group/hum"));
    hum->Txyz(5.0f, 0.0f, 50.0f);
    snd = static_cast<nSoundNode*>(kernel->New("nsoundnode", "/usr/share/scene/group/hum/snd"));
    snd->SetFile(wav.c_str());
    snd->SetLooping(true);
    snd->SetMinMaxDist(5.0f, 100.0f);
    snd->Start();
    audio->BeginScene(t);
    ASSERT_TRUE(sg->RenderFrame("/usr/share/scene", "/usr/share/scene/avatar/camera"));
    audio->EndScene();
    std::vector<int16_t> near = render(0.1);
    double l = rms(channel(near, 0, kRate / 50)), r = rms(channel(near, 1, kRate / 50));
    EXPECT_GT((r - l) / (r + l), 0.5);
    double nearLevel = (l + r) / 2.0;
    // Twice as far (the inverse distance law beyond min): half as loud.
    hum->Txyz(10.0f, 0.0f, 50.0f);
    audio->BeginScene(t + 0.1);
    ASSERT_TRUE(sg->RenderFrame("/usr/share/scene", "/usr/share/scene/avatar/camera"));
    audio->EndScene();
    std::vector<int16_t> far = render(0.1);
    double farLevel = (rms(channel(far, 0, kRate / 50)) + rms(channel(far, 1, kRate / 50))) / 2.0;
    EXPECT_NEAR(farLevel / nearLevel, 0.5, 0.07);
}

TEST_F(SceneSoundTest, SwitchedOffPartsAreSilentAndComeBack) {
    hum->Txyz(0.0f, 0.0f, -3.0f);
    EXPECT_GT(listen().second, 1000.0);
    // A parent switched off (as the world's sounds while voice arrives).
    hum->SetActive(false);
    EXPECT_LT(listen().second, 20.0);
    EXPECT_TRUE(snd->IsPlaying());
    hum->SetActive(true);
    EXPECT_GT(listen().second, 1000.0);
    // The node itself switched off.
    snd->SetActive(false);
    EXPECT_LT(listen().second, 20.0);
    snd->SetActive(true);
    EXPECT_GT(listen().second, 1000.0);
    // Released with its parent: gone, voice and all.
    hum->Release();
    script->Trigger();
    listen();
    EXPECT_EQ(audio->GetNumVoices(), 0);
}

TEST_F(SceneSoundTest, ScriptBuildsAndRunsTheScene) {
    // What a world script does, through the script server.
    run("sel /usr/share/scene");
    run("new n3dnode voice");
    run("sel voice");
    run(".ty 3.0");
    run("new nsoundnode sound");
    run("sel sound");
    run(".setfile " + wav);
    run(".setlooping true");
    run(".setpriority 2");
    run(".start");
    run("sel /");
    EXPECT_EQ(run("/usr/share/scene/voice/sound.getclass"), "nsoundnode");
    EXPECT_EQ(run("/usr/share/scene/voice/sound.isa nvisnode"), "true");
    for (int i = 0; i < 3; ++i) {
        run("/sys/servers/audio.beginscene " + std::to_string(t));
        EXPECT_EQ(run("/sys/servers/sgraph2.renderframe /usr/share/scene /usr/share/scene/camera"), "true");
        run("/sys/servers/audio.endscene");
        t += 0.1;
    }
    EXPECT_EQ(run("/sys/servers/audio.getnumsounding"), "2");
}

// A learner's head hears, whatever the camera that watches them does.
TEST_F(SceneSoundTest, AListenerNodeHearsInsteadOfTheCamera) {
    hum->Txyz(5.0f, 0.0f, 0.0f);
    camera->Ry(180.0f);
    auto* body = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/avatar"));
    auto* head = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/scene/avatar/head"));
    body->Txyz(0.0f, 0.0f, 3.0f);
    head->Ty(1.7f);
    struct Case {
        const char* name;
        const char* node;
        float bodyYaw;
        double low, high;
    };
    const Case cases[] = {
        {"the camera, turned round: on the left", "", 0.0f, -1.0, -0.5},
        {"the head, facing -z: on the right", "/usr/share/scene/avatar/head", 0.0f, 0.5, 1.0},
        {"the head turns with its body", "/usr/share/scene/avatar/head", 180.0f, -1.0, -0.5},
        {"no such node: the camera", "/usr/share/scene/nobody", 0.0f, -1.0, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(std::string("/sys/servers/audio.setlistenernode {") + c.node + "}");
        EXPECT_EQ(run("/sys/servers/audio.getlistenernode"), c.node);
        body->Ry(c.bodyYaw);
        listen();
        auto [balance, level] = listen();
        EXPECT_GT(balance, c.low);
        EXPECT_LT(balance, c.high);
        EXPECT_GT(level, 500.0);
    }
    run("/sys/servers/audio.setlistenernode /usr/share/scene/avatar/head");
    body->Ry(0.0f);
    listen();
    EXPECT_TRUE(audio->GetListener().pos_component().isequal(vector3(0.0f, 1.7f, 3.0f), 1e-5));
}

TEST_F(SceneSoundTest, CameraNodeIsTheListenerWithoutAScene) {
    hum->Txyz(5.0f, 0.0f, 0.0f);
    camera->Ry(180.0f);
    // A frame with no scene pass: nodes are handed over directly and the
    // listener comes from the camera node.
    matrix44 m;
    m.set_translation(vector3(5.0f, 0.0f, 0.0f));
    audio->BeginScene(0.0);
    audio->Sound(snd, m);
    audio->EndScene();
    std::vector<int16_t> out = render(0.1);
    double l = rms(channel(out, 0, kRate / 50)), r = rms(channel(out, 1, kRate / 50));
    EXPECT_LT((r - l) / (r + l), -0.5);
}

}  // namespace
