// Echowalk's shares of the 10 ms tick and of the frame, on the null
// graphics backend with the demo room in the local role (both avatars):
// the input tick (keys, a mouse move, the GUI's share, the application's
// queue), a main-loop iteration with twelve playing sound objects and the
// teacher's hover pick every frame, and the end of a trial with sixty
// footsteps written to the log.  Nothing on the same work exists outside
// to compare with.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "echowalk/ewdataserver.h"
#include "echowalk/ewinputhandler.h"
#include "echowalk/ewrenderhandler.h"
#include "echowalk/ewsndobj.h"
#include "echowalk/ewsndobjloader.h"
#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "input/ninputserver.h"
#include "input/nkeys.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"
#include "time/ntimeserver.h"
#include "timer/nmmtimer.h"

namespace {

// Brings up the whole application on a null display and times an input tick, a frame full of
// sounds and a logged trial. Room creates the script and graphics servers first, then sources the
// startup scripts, and only then looks up the observer and input server, which it does not create
// itself. Each benchmark builds its own Room and drives it by hand through tick(), frame() or the
// data server. The timer's manual mode is process-wide and ends with the Room, so two Rooms must
// not overlap.
struct Room {
    nKernelServer kernel;
    nScriptServer* script = nullptr;
    ewRenderHandler* render = nullptr;
    nInputServer* input = nullptr;
    nTimeServer* time = nullptr;
    double t = 0.0;
    Room() {
        nTimerSetManual(true);
        const char* home = getenv("HX_HOME");
        nFileServer2* fs = kernel.GetFileServer();
        // HX_HOME wins when it is set and not empty; otherwise the directory built into the
        // program is used.
        fs->SetHomeAssigns(home && *home ? home : HX_STAGE_HOME_DIR);
        char tmp[] = "/tmp/hx-ewbench-XXXXXX";
        // mkdtemp() fills in the name in place, and the fresh directory becomes data:, which keeps
        // the benchmark's output apart from real user data.
        if (mkdtemp(tmp)) fs->SetAssign("data", tmp);
        script = static_cast<nScriptServer*>(kernel.New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        auto* gfx = static_cast<nGfxServer*>(kernel.New("nnullgfxserver", "/sys/servers/gfx", "nroot"));
        gfx->SetRecording(false);
        gfx->OpenDisplay();
        time = kernel.GetTimeServer();
        time->SetManual(true);
        run("/sys/servers/file2.changedir home:");
        run("source [/sys/servers/file2.manglepath home:apps/echowalk/scripts/startup.tcl]");
        run("/sys/servers/data.setulenabled false");
        // go.tcl is named without a path, so the current directory must be world: while it is
        // sourced; home: is restored afterwards.
        run("/sys/servers/file2.changedir world:");
        run("source go.tcl");
        run("/sys/servers/file2.changedir home:");
        render = static_cast<ewRenderHandler*>(kernel.Lookup("/observer"));
        render->SetSleep(0.0f);
        render->StartSingleStep();
        input = static_cast<nInputServer*>(kernel.Lookup("/sys/servers/input"));
        // Three frames run here so that work done only on the first frames stays out of the
        // measurements.
        for (int i = 0; i < 3; ++i) frame();
    }
    ~Room() { nTimerSetManual(false); }
    void run(const std::string& line) {
        std::string r;
        script->Run(line, r);
    }
    void frame() {
        // The clock moves by exactly 0.01 before rendering, so the frame sees the new time and
        // results do not depend on the machine's speed.
        time->SetTime(t += 0.01);
        render->RenderSingleStep();
    }
};

void BM_InputTick(benchmark::State& state) {
    Room room;
    int i = 0;
    for (auto _ : state) {
        room.input->PutMouseMove(i % 800, 300, (float)(i % 800) / 800.0f, 0.5f);
        // Even passes send key up and odd ones key down, so each press is released on the next
        // pass and none piles up.
        room.input->PutKey(i % 2 ? N_INPUT_KEY_DOWN : N_INPUT_KEY_UP, N_KEY_LEFT);
        room.render->tick();
        ++i;
    }
}
BENCHMARK(BM_InputTick)->Unit(benchmark::kMicrosecond);

void BM_FrameTwelveSoundsAndHoverPick(benchmark::State& state) {
    Room room;
    auto* loader = static_cast<ewSndObjLoader*>(room.kernel.Lookup("/sys/ew/sol"));
    const char* types[] = {"Bell", "Bird", "Clock", "Cricket", "Drip", "Fan"};
    for (int i = 0; i < 12; ++i) {
        auto* o = static_cast<ewSndObj*>(room.kernel.Lookup(loader->load(types[i % 6], false).c_str()));
        // Four columns from x = -9 to 9 and three rows at z = -4, -10 and -16; object 5 lands at x
        // = -3, z = -10.
        o->Txyz((float)(i % 4) * 6.0f - 9.0f, 2.0f, (float)(i / 4) * -6.0f - 4.0f);
        o->SetActive(true);
        o->setPlaying(true);
    }
    room.run("/sys/ew/avteacher.settarget /usr/local/scene/sndobj/Bell_00");
    auto* handler = static_cast<ewInputHandler*>(room.kernel.Lookup("/sys/handlers/input"));
    ewMouseState* m = handler->getMouseState();
    int i = 0;
    for (auto _ : state) {
        // The mouse state is written directly, without input events. x sweeps from 0.3 to just
        // under 0.7 every 100 frames, so the pick ray keeps changing; pass 50 gives 0.5.
        m->x = 0.3f + 0.4f * (float)(i % 100) / 100.0f;
        m->y = 0.55f;
        m->moved = true;
        room.frame();
        ++i;
    }
}
BENCHMARK(BM_FrameTwelveSoundsAndHoverPick)->Unit(benchmark::kMicrosecond);

void BM_TrialEndSixtySteps(benchmark::State& state) {
    Room room;
    auto* data = static_cast<ewDataServer*>(room.kernel.Lookup("/sys/servers/data"));
    data->setUser("bench");
    data->startLog("");
    for (auto _ : state) {
        // The log is opened before the loop and closed after it, so the time covers a whole trial,
        // its start and 60 steps included, but not the log's opening.
        data->trial_start(1);
        data->trial_alligned(-12.0f, 3.0f, -40.0f, 40.0f);
        for (int s = 0; s < 60; ++s) data->step(1.8f, 2.0f, -10.0f, 0.1f * s, -0.7f * s);
        benchmark::DoNotOptimize(data->trial_end(2.0f));
    }
    data->endLog();
}
BENCHMARK(BM_TrialEndSixtySteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
