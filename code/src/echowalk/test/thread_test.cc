// Echowalk's main loop with the real 10 ms timer: the input ticks read keys
// and the mouse on the timer thread while the frames walk the avatars and
// run the teacher's tools on the main thread.  (Run under ThreadSanitizer
// too: the two threads share only atomic flags, the mouse state and the
// application's queue.)

#include "ewtest.h"
#include "input/nkeys.h"

using namespace ewtest;

namespace {

// The heartbeat's object: what a user does, frame by frame, from the main
// thread (events are queued for the next tick).
class Beat : public nRoot {
public:
    void beat() {
        nKernelServer* ks = nKernelServer::ks;
        auto* input = static_cast<nInputServer*>(ks->Lookup("/sys/servers/input"));
        ++frame;
        if (frame == 5) static_cast<ewAvTeacher*>(ks->Lookup("/sys/ew/avteacher"))->setEvalMode(-1);
        if (frame == 10) input->PutKey(N_INPUT_KEY_DOWN, N_KEY_UP);
        if (frame == 20) input->PutKey(N_INPUT_KEY_DOWN, N_KEY_LEFT);
        if (frame == 40) input->PutKey(N_INPUT_KEY_UP, N_KEY_LEFT);
        if (frame > 10 && frame < 90) {
            input->PutMouseMove(frame, frame, 0.3f + 0.004f * (float)(frame % 50), 0.6f);
            if (frame % 15 == 0) {
                input->PutButton(N_INPUT_BUTTON_DOWN, frame % 30 == 0 ? 1 : 0);
                input->PutButton(N_INPUT_BUTTON_UP, frame % 30 == 0 ? 1 : 0);
            }
        }
        if (frame == 90) input->PutKey(N_INPUT_KEY_UP, N_KEY_UP);
        if (frame >= stopAt) static_cast<ewRenderHandler*>(ks->Lookup("/observer"))->Stop();
    }
    int frame = 0;
    int stopAt = 150;
};

void c_beat(void* o, nCmd*) { n_self<Beat>(o)->beat(); }

class ThreadTest : public EwTest {
protected:
    void SetUp() override {
        EwTest::SetUp();
        kernel->AddModule("ewbeat",
                          [](nClass* cl, nKernelServer* k) {
                              k->AddClass("nroot", cl);
                              cl->BeginCmds();
                              cl->AddCmd("v_beat_f", N_FOURCC('B', 'E', 'A', 'T'), c_beat);
                              cl->EndCmds();
                              return true;
                          },
                          nullptr, [] { return n_new_object<Beat>(); });
        nTimerSetManual(false);
        time->SetManual(false);
        echowalkObjects(true);
        input->Map("keyb0:up.down", "forward");
        input->Map("keyb0:up.up", "forward_up");
        input->Map("keyb0:left.pressed", "left");
        input->Map("mouse0:btn0.pressed", "left_mouse_btn_pressed");
        input->Map("mouse0:btn0.down", "left_mouse_btn_clicked");
        input->Map("mouse0:btn1.down", "right_mouse_btn_clicked");
        run("/sys/servers/gui.createwidget null menu_popup_root hxwmenu");
        run("/sys/ew/app.initavatars local");
        beat = make<Beat>("ewbeat", "/test/beat");
    }
    Beat* beat = nullptr;
};

TEST_F(ThreadTest, TicksReadTheInputWhileFramesWalkAndRunTheTools) {
    render->SetSleep(0.01f);
    run("/observer.setheartbeatfunc /test/beat.beat");
    ASSERT_TRUE(render->Start());
    EXPECT_EQ(beat->frame, 150);
    EXPECT_GT(link->ticks, 10) << "the timer ticked";
    auto* student = static_cast<ewAvStudent*>(kernel->Lookup("/sys/ew/avstudent"));
    ASSERT_NE(student, nullptr);
    n3DNode* feet = static_cast<n3DNode*>(kernel->Lookup("/usr/share/scene/avatar/feet"));
    EXPECT_LT(feet->GetT().z, -0.5f) << "the student walked forward";
    EXPECT_GT(student->getYaw(), 5.0f) << "and turned left";
    ewMouseState* m = inputHandler->getMouseState();
    EXPECT_FALSE(m->leftClicked.load()) << "the tools took the clicks";
    EXPECT_FALSE(m->rightClicked.load());
    EXPECT_NE(kernel->Lookup("/usr/local/scene/sndobj/Cricket_00"), nullptr) << "the pre-trial's target";
}

}  // namespace
