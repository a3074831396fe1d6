// One iteration of the frame loop against recording collaborators: the
// order of its steps and what pause, a skipped frame, no sleep, no camera,
// absent collaborators and the floor grid change; heartbeat lines; the
// script commands; the input handler base.

#include <algorithm>
#include <cmath>
#include <functional>

#include "audio/naudioserver.h"
#include "hxcore/hxframe.h"
#include "looptest.h"

using namespace looptest;

namespace {

// The full trace of one unpaused frame with everything present, in exact order; the other cases
// are mostly cut from it. "heartbeat 1.500000" comes from the time the test sets, "End 204" from
// the grid's vertex count and "sleep 0.01" from the handler's default sleep. A new step in the
// loop belongs here first.
const std::vector<std::string> kFullIteration = {
    "script.Trigger", "heartbeat 1.500000", "input.trigger", "menu.trigger", "Trigger", "coll.trigger",
    "preRender", "BeginScene", "particle.Trigger", "SetMatrix 0",
    // floor grid
    "SetState 2 0", "SetState 14 0", "SetMatrix 1", "Begin 3", "End 204", "SetState 14 1",
    "coll.visualize", "sg.BeginScene", "fx.BeginAttach", "sg.Attach scene", "fx.EndAttach sg", "sg.EndScene",
    "sceneRender", "gui.render", "EndScene", "sleep 0.01", "postRender"};

// One row of the iteration table: a change applied to a handler that is ready to step, and the
// return value and complete call trace expected from the next step.
struct IterationCase {
    // Becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    bool optionals;                                         // every optional collaborator present
    std::function<void(LoopTest&, RecHandler*)> setup;      // after StartSingleStep
    // False means the loop is to end. A paused or skipped frame still gives true.
    bool result;                                            // of the iteration
    std::vector<std::string> trace;
};

// The setup functions take a LoopTest& and cast it down to this class. The cast is valid because
// StepsInOrder, a test of this class, passes itself.
class IterationTest : public LoopTest, public ::testing::WithParamInterface<IterationCase> {
public:
    // Access for the cases' setup functions.
    RecScript* Script() { return script; }
    RecGfx* Gfx() { return gfx; }
};

// Runs one step for a table row and compares the whole trace, so an extra, missing or reordered
// call fails the case. The heartbeat procedure writes its note through the graphics server, which
// puts it in the same log as the engine's own calls and makes its place in the order visible.
TEST_P(IterationTest, StepsInOrder) {
    const IterationCase& c = GetParam();
    if (c.optionals) addOptionals();
    RecHandler* h = handler();
    run("proc beat {t} { /sys/servers/gfx.note \"heartbeat $t\" }");
    h->setHeartBeatFunc("beat");
    h->StartSingleStep();
    time->SetTime(1.5);
    // Has to follow StartSingleStep, which clears a pending stop request: the case that calls
    // Stop() would otherwise lose its request and the step would return true.
    c.setup(*this, h);
    // Drops what the preparation and the setup logged, such as a CloseDisplay call, so that the
    // trace starts with the step itself.
    gfx->ClearCalls();
    EXPECT_EQ(h->RenderSingleStep(), c.result);
    EXPECT_EQ(calls(), c.trace);
}

// Takes the trace by value, so the shared constant stays intact, and removes every entry equal to
// a dropped string, keeping the order of the rest. Matching is on the whole string: dropping
// "SetMatrix 1" leaves "SetMatrix 0". A string that is not in the trace is ignored without notice.
std::vector<std::string> without(std::vector<std::string> v, std::initializer_list<std::string> drop) {
    for (const auto& d : drop) v.erase(std::remove(v.begin(), v.end(), d), v.end());
    return v;
}

// The three cases with result false show where the loop can end: after the script server's
// trigger, after the menu server when a stop is pending, and after the graphics server's trigger.
// In none of them is preRender reached. When the scene cannot begin, preRender and postRender
// still come as a pair and the loop goes on.
INSTANTIATE_TEST_SUITE_P(
    Loop, IterationTest,
    ::testing::Values(
        IterationCase{"everything", true, [](LoopTest&, RecHandler*) {}, true, kFullIteration},
        IterationCase{"paused_runs_script_heartbeat_and_input_scripts_only", true,
                      [](LoopTest&, RecHandler* h) { h->SetPause(true); }, true,
                      {"script.Trigger", "heartbeat 1.500000", "input.trigger"}},
        IterationCase{"no_optional_collaborators", false, [](LoopTest&, RecHandler*) {}, true,
                      without(kFullIteration, {"input.trigger", "menu.trigger", "coll.trigger", "particle.Trigger",
                                               "coll.visualize", "fx.BeginAttach", "fx.EndAttach sg",
                                               "gui.render"})},
        IterationCase{"no_heartbeat", true, [](LoopTest&, RecHandler* h) { h->setHeartBeatFunc(""); }, true,
                      without(kFullIteration, {"heartbeat 1.500000"})},
        IterationCase{"begin_scene_fails_skips_the_frame_and_its_sleep", true,
                      [](LoopTest& t, RecHandler*) { static_cast<IterationTest&>(t).Gfx()->CloseDisplay(); }, true,
                      {"script.Trigger", "heartbeat 1.500000", "input.trigger", "menu.trigger", "Trigger",
                       "coll.trigger", "preRender", "postRender"}},
        IterationCase{"sleep_zero_makes_no_sleep_call", true, [](LoopTest&, RecHandler* h) { h->SetSleep(0.0f); },
                      true, without(kFullIteration, {"sleep 0.01"})},
        IterationCase{"negative_sleep_makes_no_sleep_call", true,
                      [](LoopTest&, RecHandler* h) { h->SetSleep(-1.0f); }, true,
                      without(kFullIteration, {"sleep 0.01"})},
        IterationCase{"grid_off", true, [](LoopTest&, RecHandler* h) { h->SetGrid(false); }, true,
                      without(kFullIteration,
                              {"SetState 2 0", "SetState 14 0", "SetMatrix 1", "Begin 3", "End 204", "SetState 14 1"})},
        IterationCase{"script_trigger_false_ends_the_loop_at_once", true,
                      [](LoopTest& t, RecHandler*) { static_cast<IterationTest&>(t).Script()->SetQuitRequested(true); },
                      false, {"script.Trigger"}},
        IterationCase{"stop_ends_the_loop_after_the_menu_server", true, [](LoopTest&, RecHandler* h) { h->Stop(); },
                      false, {"script.Trigger", "heartbeat 1.500000", "input.trigger", "menu.trigger"}},
        IterationCase{"graphics_trigger_false_ends_the_loop", true,
                      [](LoopTest& t, RecHandler*) { static_cast<IterationTest&>(t).Gfx()->RequestQuit(); }, false,
                      {"script.Trigger", "heartbeat 1.500000", "input.trigger", "menu.trigger", "Trigger"}}),
    [](const ::testing::TestParamInfo<IterationCase>& i) { return std::string(i.param.name); });

// One step at time 2.25 has to reach both time channels, the console and the scene graph. The
// console's count is read beforehand because only its increase by one matters.
TEST_F(LoopTest, FrameFeedsChannelsConsoleAndSceneGraph) {
    RecHandler* h = handler();
    h->StartSingleStep();
    time->SetTime(2.25);
    int consoleFrames = console->GetNumFrames();
    ASSERT_TRUE(h->RenderSingleStep());
    EXPECT_EQ(console->GetNumFrames(), consoleFrames + 1);
    EXPECT_FLOAT_EQ(channels->GetChannel1f(channels->GenChannel("time")), 2.25f);
    EXPECT_FLOAT_EQ(channels->GetChannel1f(channels->GenChannel("gtime")), 2.25f);
    EXPECT_EQ(sg->lastAttached, scene);
    EXPECT_EQ(h->frames, 1);
    EXPECT_EQ(gfx->GetFrameCount(), 1);
}

TEST_F(LoopTest, CameraIsTheViewerAndItsInverseTheView) {
    struct Case {
        const char* name;
        bool camera;
    };
    // The case without a camera must come first: the node made in the second pass stays in the
    // scene and would then serve as the viewer.
    for (Case c : {Case{"no camera: the identity moved to (0, 5, 5)", false}, Case{"camera node", true}}) {
        SCOPED_TRACE(c.name);
        matrix44 viewer;
        if (c.camera) {
            n3DNode* cam = make<n3DNode>("n3dnode", "/usr/share/scene/camera");
            cam->Txyz(1.0f, 2.0f, 3.0f);
            cam->Ry(30.0f);
            viewer = cam->GetM();
        } else {
            viewer.translate(vector3(0.0f, 5.0f, 5.0f));
        }
        // RenderFrame is called directly, with no StartSingleStep before it, so the camera lookup
        // must not depend on that call.
        RecHandler* h = handler();
        h->RenderFrame(0.5f);
        matrix44 view = viewer;
        view.invert_simple();
        EXPECT_TRUE(gfx->GetMatrix(N_MXM_VIEWER).isequal(viewer, 1e-5f));
        EXPECT_TRUE(sg->lastView.isequal(view, 1e-5f));
        EXPECT_TRUE(h->lastView.isequal(view, 1e-5f));
        if (c.camera) {
            // Guards the comparisons above: with a camera matrix equal to the identity, they could
            // hold without the node's move and turn having been used.
            EXPECT_FALSE(viewer.isequal(matrix44(), 1e-3f));
        } else {
            EXPECT_TRUE(viewer.pos_component().isequal(vector3(0.0f, 5.0f, 5.0f), 0.0f));
        }
        // Each pass makes its own handler, so this one is given up before the next is made.
        h->Release();
    }
}

// The grid has 51 positions, from -25 to 25, with two lines at each: 51 * 2 = 102 lines, or 204
// vertices in a line list.
TEST_F(LoopTest, FloorGridIs102LinesWithGreenZAndRedXAxes) {
    RecHandler* h = handler();
    h->RenderFrame(0.0f);
    std::vector<nGfxPrim> prims = gfx->GetPrims();
    ASSERT_EQ(prims.size(), 1u);
    const nGfxPrim& g = prims[0];
    EXPECT_EQ(g.type, N_PTYPE_LINE_LIST);
    ASSERT_EQ(g.vertices.size(), 204u);
    EXPECT_FALSE(g.lighting);
    EXPECT_FALSE(g.texturing);
    matrix44 view;
    // There is no camera here, so the viewer stands at (0, 5, 5) and the view is the inverse move.
    view.translate(vector3(0.0f, -5.0f, -5.0f));
    EXPECT_TRUE(g.modelView.isequal(view, 1e-5f)) << "drawn in the view";

    const vector4 green(0.5f, 1.0f, 0.5f, 1.0f), red(1.0f, 0.5f, 0.5f, 1.0f), blue(0.5f, 0.5f, 1.0f, 1.0f);
    int greens = 0, reds = 0;
    for (int k = 0; k < 51; ++k) {
        float i = (float)(k - 25);
        // Four vertices belong to each position, so k = 25, where i is 0, starts at vertex 100.
        const nGfxVertex* v = &g.vertices[(size_t)k * 4];
        SCOPED_TRACE("i = " + std::to_string(k - 25));
        // Along z at x = i, then along x at z = i.
        EXPECT_TRUE(v[0].coord.isequal(vector3(i, 0.0f, -25.0f), 0.0f));
        EXPECT_TRUE(v[1].coord.isequal(vector3(i, 0.0f, 25.0f), 0.0f));
        EXPECT_TRUE(v[2].coord.isequal(vector3(-25.0f, 0.0f, i), 0.0f));
        EXPECT_TRUE(v[3].coord.isequal(vector3(25.0f, 0.0f, i), 0.0f));
        // At i = 0 the two lines are the axes themselves: the one at x = 0 runs along z and is
        // green, the one at z = 0 runs along x and is red.
        const vector4& zc = (k == 25) ? green : blue;
        const vector4& xc = (k == 25) ? red : blue;
        for (int j = 0; j < 2; ++j) EXPECT_TRUE(v[j].color == zc);
        for (int j = 2; j < 4; ++j) EXPECT_TRUE(v[j].color == xc);
        // Adds 1 for a match. One vertex per line is enough, as both ends were just checked for
        // the same colour.
        greens += v[0].color == green;
        reds += v[2].color == red;
    }
    EXPECT_EQ(greens, 1);
    EXPECT_EQ(reds, 1);
    // Texturing is switched back on; lighting is left off.
    EXPECT_EQ(gfx->GetState(N_RS_TEXTUREENABLE), 1);
    EXPECT_EQ(gfx->GetState(N_RS_LIGHTING), 0);
}

TEST_F(LoopTest, ConsoleDrawsAfterTheGuiAndBeforeTheFrameEnds) {
    addOptionals();
    console->Open();
    RecHandler* h = handler();
    h->SetGrid(false);
    h->RenderFrame(0.0f);
    std::vector<std::string> c = calls();
    // Gives the index of the first matching call, or the size of the trace when there is none. The
    // ASSERT_LT below therefore establishes that the console drew before its position is compared
    // with others.
    auto at = [&](const std::string& s) { return std::find(c.begin(), c.end(), s) - c.begin(); };
    ASSERT_LT(at("PushMatrix 2"), (long)c.size()) << "the open console draws";
    EXPECT_LT(at("gui.render"), at("PushMatrix 2"));
    EXPECT_LT(at("PopMatrix 2"), at("EndScene"));
}

// The frame's time is handed to the audio server, whose clock thus shows whether a frame reached
// it. After the display closes, the frame at 4.0 is skipped and the clock stays at 2.5.
TEST_F(LoopTest, AudioFrameBracketsTheSceneWhenTheAudioServerExists) {
    nAudioServer* audio = make<nAudioServer>("naudioserver", "/sys/servers/audio");
    ASSERT_TRUE(audio->OpenLoopback());
    RecHandler* h = handler();
    h->RenderFrame(2.5f);
    EXPECT_DOUBLE_EQ(audio->GetTime(), 2.5);
    EXPECT_FALSE(audio->InScene()) << "EndScene was called";
    // A skipped frame does not reach the audio server.
    gfx->CloseDisplay();
    h->RenderFrame(4.0f);
    EXPECT_DOUBLE_EQ(audio->GetTime(), 2.5);
}

// The heartbeat line is the world script's words, a blank and the time: a
// heartbeat may be a command prefix with words of its own.
TEST_F(LoopTest, HeartbeatIsACommandPrefixFollowedByTheTime) {
    RecHandler* h = handler();
    h->StartSingleStep();
    time->SetTime(0.25);
    // Takes two arguments: "fast" comes from the heartbeat's own words and the time is appended,
    // giving the list "fast 0.250000".
    run("namespace eval ::world {proc beat {speed t} {set ::beat [list $speed $t]}}");
    run("proc plain {t} {set ::beat $t}");
    struct Case {
        std::string heartbeat;
        std::string expect;  // ::beat afterwards
    };
    const std::string longName = "beat_" + std::string(2000, 'x');  // longer than any fixed line buffer
    run("proc " + longName + " {t} {set ::beat long$t}");
    // In the third case the heartbeat is no procedure at all: the line becomes "set ::beat
    // 0.250000", a complete command.
    const std::vector<Case> cases = {
        {"plain", "0.250000"},
        {"::world::beat fast", "fast 0.250000"},
        {"set ::beat", "0.250000"},
        {longName, "long0.250000"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's value. Two cases expect the same "0.250000", so a heartbeat
        // that never ran could otherwise pass on an old result.
        run("set ::beat {}");
        h->setHeartBeatFunc(c.heartbeat.c_str());
        ASSERT_TRUE(h->RenderSingleStep());
        EXPECT_EQ(run("set ::beat"), c.expect) << c.heartbeat.substr(0, 40);
    }
    // A failing heartbeat is reported and the loop goes on.
    h->setHeartBeatFunc("no_such_procedure");
    EXPECT_TRUE(h->RenderSingleStep());
}

// The time is in fixed notation, rounded to six decimals, with zeros kept: -1/3 gives "-0.333333"
// and 0 gives "0.000000". The heartbeat's words go in unquoted, so "puts stdout" stays two words.
TEST(HeartbeatLine, ProcedureBlankAndTimeWithSixDecimals) {
    EXPECT_EQ(hxHeartbeatLine("beat", 0.25), "beat 0.250000");
    EXPECT_EQ(hxHeartbeatLine("puts stdout", 12345.5), "puts stdout 12345.500000");
    EXPECT_EQ(hxHeartbeatLine("b", -1.0 / 3.0), "b -0.333333");
    EXPECT_EQ(hxHeartbeatLine("b", 0.0), "b 0.000000");
}

// Drives one handler through its script commands in sequence. Later checks build on earlier ones,
// the frame counts above all, so a step inserted in the middle shifts what follows.
TEST_F(LoopTest, ScriptCommands) {
    run("new rechandler /observer");
    RecHandler* h = static_cast<RecHandler*>(kernel->Lookup("/observer"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(run("/observer.getsleep"), "0.01");
    EXPECT_EQ(run("/observer.getgrid"), "true");
    run("/observer.setsleep 0.25");
    EXPECT_EQ(run("/observer.getsleep"), "0.25");
    run("/observer.setgrid false");
    EXPECT_EQ(run("/observer.getgrid"), "false");
    run("/observer.setfreeze true");
    EXPECT_TRUE(h->GetFreeze());
    run("/observer.setheartbeatfunc my_beat");
    EXPECT_EQ(h->GetHeartBeatFunc(), "my_beat");
    // Setting the heartbeat only stores its text, so the procedure may be defined afterwards, as
    // long as it exists when the first step runs.
    run("proc my_beat {t} {}");

    run("/observer.startsinglestep");
    EXPECT_NE(h->GetTimeChannel(), 0);
    EXPECT_NE(h->GetGTimeChannel(), 0);
    EXPECT_EQ(run("/observer.rendersinglestep"), "true");
    EXPECT_EQ(h->frames, 1);
    run("/observer.renderframe 3.5");
    EXPECT_FLOAT_EQ(channels->GetChannel1f(h->GetTimeChannel()), 3.5f);
    // One frame came from the single step and one from renderframe. The handler's own count stays
    // at 1, as the check under pause shows, because a direct renderframe does not add to it.
    EXPECT_EQ(gfx->GetFrameCount(), 2);

    run("/observer.setpause true");
    EXPECT_EQ(run("/observer.rendersinglestep"), "true");
    EXPECT_EQ(h->frames, 1) << "paused: no frame";
    run("/observer.setpause false");
    // A stop halts the time server too and makes further steps return false, until startsinglestep
    // clears the request and the handler can be used again.
    run("/observer.stop");
    EXPECT_TRUE(time->IsRunning() == false);
    EXPECT_EQ(run("/observer.rendersinglestep"), "false");
    run("/observer.startsinglestep");
    EXPECT_FALSE(h->IsStopRequested());
    EXPECT_EQ(run("/observer.rendersinglestep"), "true");
}

TEST_F(LoopTest, ConstructionSwitchesFailOnErrorOff) {
    // Switched on first, so that the false found below can only come from making the handler.
    script->SetFailOnError(true);
    handler();
    EXPECT_FALSE(script->GetFailOnError());
}

// Input is handled in two stages: handleInput, called from the tick, consumes the events and
// leaves a mapped script pending; trigger, called from the main loop, runs it. Script code
// therefore does not run inside the tick.
TEST_F(LoopTest, InputHandlerBaseDiscardsTickEventsAndRunsScriptsOnTrigger) {
    hxInputHandler* ih = make<hxInputHandler>("hxinputhandler", "/sys/handlers/input");
    EXPECT_EQ(ih->getInputServer(), input);
    ASSERT_TRUE(input->Map("keyb0:a.down", "script:set ::pressed 1"));
    run("set ::pressed 0");
    run("/sys/servers/input.keydown a");
    ih->handleInput();
    EXPECT_EQ(input->GetNumEvents(), 0) << "the tick's events are gone after the tick";
    EXPECT_EQ(input->GetNumQueued(), 0);
    EXPECT_EQ(run("set ::pressed"), "0") << "scripts wait for the main loop";
    ih->trigger();
    EXPECT_EQ(run("set ::pressed"), "1");
}

// Pause silences the whole tick, hooks included, whereas the main loop still runs pending input
// scripts while paused.
TEST_F(LoopTest, TickRunsTheInputHandlerOnlyWhenNotPaused) {
    make<RecInput>("recinput", "/sys/handlers/input");
    RecHandler* h = handler();
    gfx->ClearCalls();
    h->tick();
    EXPECT_EQ(calls(), (std::vector<std::string>{"preInput", "input.handleInput", "postInput"}));
    EXPECT_FALSE(h->IsInTick());
    h->SetPause(true);
    gfx->ClearCalls();
    h->tick();
    EXPECT_TRUE(calls().empty());
    // Without an input handler the tick still runs its hooks.
    h->SetPause(false);
    // Removes the input handler between two ticks of the same render handler, which has to cope
    // with it being gone and not call the one it used before.
    kernel->Lookup("/sys/handlers/input")->Release();
    gfx->ClearCalls();
    h->tick();
    EXPECT_EQ(calls(), (std::vector<std::string>{"preInput", "postInput"}));
}

}  // namespace
