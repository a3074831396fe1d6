// The whole main loop (Start): the process-wide timer and its ticks, pause
// and stop, what happens on the way out; with the manual timer, and once
// with the real one.

#include <algorithm>
#include <chrono>
#include <thread>

#include <regex>

#include <signal.h>
#include <unistd.h>

#include "looptest.h"
#include "os/nendsignal.h"
#include "test/ntestsupport.h"

using namespace looptest;

namespace {

// Gives the first match, or -1 when the line is absent. As -1 is below every real index, a chain
// of "less than" checks proves presence only if its first member is known to be at least 0.
long indexOf(const std::vector<std::string>& v, const std::string& s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : (long)(it - v.begin());
}

TEST_F(LoopTest, StartRunsTheLoopThenClosesTheDisplayAndRemovesTheTimer) {
    addOptionals();
    make<RecNode>("recnode", "/usr/share/scene/watch");
    RecHandler* h = handler();
    // Starts at -1 so that a loop which never rendered cannot pass the check for one timer.
    int timersDuringLoop = -1;
    h->onPreRender = [&](int frame) {
        if (frame == 1) {
            timersDuringLoop = nTimerCount();
            EXPECT_NE(nProcessTimerId().load(), 0u);
            // Three ticks are fired by hand within the first frame and none later, so the tick
            // count of 3 below does not depend on how long the loop takes.
            EXPECT_EQ(nTimerFireManual(3), 3);
        }
        // Stop does not cut the running iteration short: the third frame still counts, and the
        // loop ends after it.
        if (frame == 3) h->Stop();
    };
    EXPECT_TRUE(h->Start());
    EXPECT_EQ(timersDuringLoop, 1);
    EXPECT_EQ(h->ticks.load(), 3);
    EXPECT_EQ(h->frames, 3);
    EXPECT_EQ(nTimerCount(), 0);
    EXPECT_EQ(nProcessTimerId().load(), 0u);
    EXPECT_TRUE(h->GetPause()) << "paused stays true after Start";
    EXPECT_FALSE(gfx->IsDisplayOpen());

    std::vector<std::string> c = calls();
    long created = indexOf(c, "node.RenderContextCreated 0");
    long preLoop = indexOf(c, "preLoop");
    long firstFrame = indexOf(c, "script.Trigger");
    long postLoop = indexOf(c, "postLoop");
    long destroyed = indexOf(c, "node.RenderContextDestroyed 0");
    long closed = indexOf(c, "CloseDisplay");
    long particles = indexOf(c, "particle.EndLoop");
    // Anchors the chain below: with created at 0 or more, each later index must be larger, so a
    // missing line fails the test too.
    ASSERT_GE(created, 0);
    EXPECT_LT(created, preLoop);
    EXPECT_LT(preLoop, firstFrame);
    EXPECT_LT(firstFrame, postLoop);
    EXPECT_LT(postLoop, destroyed);
    EXPECT_LT(destroyed, closed);
    EXPECT_LT(closed, particles);
    // The particle server's EndLoop is the very last entry, so nothing is recorded after it on the
    // way out.
    EXPECT_EQ(particles, (long)c.size() - 1);
    // The tick runs the input handler.
    EXPECT_EQ(std::count(c.begin(), c.end(), "input.handleInput"), 3);
}

// Ctrl-C, a closed terminal or a kill while the loop runs end it as Esc
// does (Stop), paused or not, by the usual way out; the process goes on to
// its own end.  A loop started afterwards ends at once: the program ends.
TEST_F(LoopTest, AnEndSignalEndsTheLoopAsStopDoesPausedOrNot) {
    RecInput* in = make<RecInput>("recinput", "/sys/handlers/input");
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        // The signal is remembered for the whole process, so the one from the previous round has
        // to be forgotten before this loop can run.
        nEndSignalClear();
        RecHandler* h = handler();
        int iterations = 0;
        in->onTrigger = [&] {
            // A loop that did not end would run on: give up after many.
            if (++iterations > 5000) {
                // The pause is lifted first, because a stop requested during a pause takes effect
                // only once the pause ends.
                h->SetPause(false);
                h->Stop();
            }
        };
        h->onPreRender = [&](int frame) {
            if (frame != 2) return;
            if (paused) h->SetPause(true);
            kill(getpid(), SIGTERM);
        };
        // Start closed the display in the previous round, and clearing the log keeps that round's
        // lines out of the order check.
        gfx->OpenDisplay();
        gfx->ClearCalls();
        ntest::LogCapture log;
        ASSERT_TRUE(h->Start());
        EXPECT_EQ(nEndSignal(), SIGTERM);
        // The way out in the hook is taken only past 5000 iterations, so a lower count shows that
        // the signal ended the loop.
        EXPECT_LT(iterations, 5000);
        EXPECT_TRUE(h->IsStopRequested());
        EXPECT_EQ(h->frames, 2);
        EXPECT_NE(log.text().find("-- hxRenderHandler: SIGTERM: the loop ends\n"), std::string::npos) << log.text();
        const std::vector<std::string> c = calls();
        EXPECT_LT(indexOf(c, "postLoop"), indexOf(c, "CloseDisplay"));
        EXPECT_EQ(nProcessTimerId().load(), 0u);

        gfx->OpenDisplay();
        // Start leaves the handler paused. Without this line, zero frames could come from the
        // pause and would say nothing about the remembered signal.
        h->SetPause(false);
        h->frames = 0;
        ASSERT_TRUE(h->Start());
        EXPECT_EQ(h->frames, 0);
        // The hook refers to iterations, a local of this round, so it must not outlive it.
        in->onTrigger = nullptr;
        h->Release();
    }
    // Otherwise the loops of later tests in the same process would end at once.
    nEndSignalClear();
}

// The flag Start leaves set blocks both halves of the loop: tick() returns without reaching
// postInput, and a single step renders nothing. RenderSingleStep returns true either way, so only
// the frame count tells the cases apart.
TEST_F(LoopTest, AfterStartNothingRendersOrTicksUntilThePauseIsLifted) {
    RecHandler* h = handler();
    h->onPreRender = [&](int) { h->Stop(); };
    ASSERT_TRUE(h->Start());
    ASSERT_EQ(h->frames, 1);
    gfx->OpenDisplay();
    h->tick();
    EXPECT_EQ(h->ticks.load(), 0);
    h->StartSingleStep();
    EXPECT_TRUE(h->RenderSingleStep());
    EXPECT_EQ(h->frames, 1) << "still paused";
    h->SetPause(false);
    EXPECT_TRUE(h->RenderSingleStep());
    EXPECT_EQ(h->frames, 2);
}

// Ticks go to one current handler, and making a handler takes that place. Of the seven fired here,
// a gets the first two, b the next three and nobody the last two: releasing b leaves the place
// empty and does not hand it back to a.
TEST_F(LoopTest, ANewerHandlerTakesTheTicksAndADestroyedOneGetsNone) {
    RecHandler* a = handler("/observer");
    RecHandler* b = nullptr;
    int bTicks = -1;
    a->onPreRender = [&](int frame) {
        if (frame != 1) return;
        nTimerFireManual(2);
        EXPECT_EQ(a->ticks.load(), 2);
        b = handler("/observer2");
        EXPECT_EQ(hxRenderHandler::instance.load(), b);
        nTimerFireManual(3);
        EXPECT_EQ(a->ticks.load(), 2);
        // Read before the release, since b must not be touched afterwards.
        bTicks = b->ticks.load();
        b->Release();
        EXPECT_EQ(hxRenderHandler::instance.load(), nullptr);
        EXPECT_EQ(nTickTarget::Current(), nullptr);
        nTimerFireManual(2);  // nobody to tick
        EXPECT_EQ(a->ticks.load(), 2);
        a->Stop();
    };
    EXPECT_TRUE(a->Start());
    EXPECT_EQ(bTicks, 3);
    EXPECT_EQ(kernel->Lookup("/observer2"), nullptr);
}

TEST_F(LoopTest, ATimerAlreadyRunningIsUsedAndRemovedOnTheWayOut) {
    unsigned existing = nTimeSetEvent(10, 1, nTickTargetProc, 0, N_TIME_PERIODIC);
    ASSERT_NE(existing, 0u);
    // Storing the id here is what makes Start take the timer as already running. Its callback is
    // nTickTargetProc, so its ticks reach the handler, and Start removes it at the end although it
    // did not create it.
    nProcessTimerId() = existing;
    RecHandler* h = handler();
    h->onPreRender = [&](int) {
        EXPECT_EQ(nTimerCount(), 1) << "no second timer";
        EXPECT_EQ(nProcessTimerId().load(), existing);
        nTimerFireManual(1);
        h->Stop();
    };
    EXPECT_TRUE(h->Start());
    EXPECT_EQ(h->ticks.load(), 1);
    EXPECT_EQ(nTimerCount(), 0);
    EXPECT_EQ(nProcessTimerId().load(), 0u);
}

TEST_F(LoopTest, TimerSetUpFailuresEndStartBeforeTheLoopWithTheDisplayOpen) {
    struct Case {
        nTimerFault fault;
        const char* warning;
    };
    for (Case c : {Case{nTimerFault::BeginPeriod, "Timer resolution could not be set."},
                   Case{nTimerFault::SetEvent, "Timer could not be started."}}) {
        SCOPED_TRACE(c.warning);
        RecHandler* h = handler();
        // Drops the lines of the round before, so that a missing "preLoop" speaks for this Start
        // alone.
        gfx->ClearCalls();
        nTimerFailNext(c.fault);
        ntest::LogCapture log;
        EXPECT_FALSE(h->Start());
        // regex_match has to cover the whole log, so this also proves that nothing but the one
        // warning was written. The digits after the slash are left open.
        EXPECT_TRUE(std::regex_match(log.text(), std::regex(std::string("WARN hxrenderhandler_main/[0-9]+: ") +
                                                             c.warning + "\n")))
            << log.text();
        EXPECT_EQ(indexOf(calls(), "preLoop"), -1) << "no loop";
        EXPECT_EQ(h->frames, 0);
        EXPECT_TRUE(gfx->IsDisplayOpen());
        EXPECT_EQ(nTimerCount(), 0);
        EXPECT_EQ(nProcessTimerId().load(), 0u);
        // Frees the path "/observer" for the handler of the next round.
        h->Release();
    }
}

TEST_F(LoopTest, ATimerThatCannotBeRemovedIsWarnedAboutAndTheWayOutGoesOn) {
    // The id of a timer that someone else has already removed.
    unsigned gone = nTimeSetEvent(10, 1, nTickTargetProc, 0, N_TIME_PERIODIC);
    ASSERT_EQ(nTimeKillEvent(gone), 0u);
    // The id is not zero, so Start takes it for a running timer and adds none. No ticks arrive,
    // the loop is ended from its first frame, and removing the timer then fails.
    nProcessTimerId() = gone;
    RecHandler* h = handler();
    h->onPreRender = [&](int) { h->Stop(); };
    ntest::LogCapture log;
    EXPECT_TRUE(h->Start());
    // Matches the complete log, which fixes the order: the stop, then the failed removal, then the
    // end of the main loop.
    EXPECT_TRUE(std::regex_match(log.text(), std::regex("\n-- hxRenderHandler::Stop called\n"
                                                         "WARN hxrenderhandler_main/[0-9]+: Timer not shut down\n"
                                                         "-- hxRenderHandler::Start   EndMainLoop\n")))
        << log.text();
    // The stored id is reset even though the removal failed, so a later Start does not take the
    // dead id for a live timer.
    EXPECT_EQ(nProcessTimerId().load(), 0u);
    EXPECT_FALSE(gfx->IsDisplayOpen());
}

TEST_F(LoopTest, AStopRequestedWhilePausedEndsTheLoopOnlyOnceThePauseIsLifted) {
    RecHandler* h = handler();
    // The heartbeat runs in each iteration, paused or not, and before rendering. Beat 1 is
    // followed by a frame; beat 2 pauses and asks for the stop, beats 3 to 5 pass without a frame,
    // and beat 6 lifts the pause, upon which the loop ends without rendering again.
    run(R"(
        set ::beats 0
        proc beat {t} {
            incr ::beats
            if {$::beats == 2} { /observer.setpause true; /observer.stop }
            if {$::beats == 6} { /observer.setpause false }
        }
    )");
    h->setHeartBeatFunc("beat");
    EXPECT_TRUE(h->Start());
    EXPECT_EQ(run("set ::beats"), "6") << "iterations 3 to 5 ran paused";
    EXPECT_EQ(h->frames, 1) << "only the first iteration rendered";
    std::vector<std::string> c = calls();
    // The comparison is exact, so "script.Trigger" is not counted here.
    EXPECT_EQ(std::count(c.begin(), c.end(), "Trigger"), 1) << "the graphics server saw one frame";
}

TEST_F(LoopTest, AHandlerDeletedByItsOwnScriptLivesUntilItsLoopEnds) {
    handler();
    // The delete comes in beat 2, yet beat 4 can still reach /observer by its path to stop it: the
    // object and its name last as long as the loop.
    run(R"(
        set ::beats 0
        proc beat {t} {
            incr ::beats
            if {$::beats == 2} { delete /observer }
            if {$::beats == 4} { /observer.stop }
        }
        /observer.setheartbeatfunc beat
    )");
    // Started through the script command, so the delete arrives while a command of the same object
    // is still running.
    run("/observer.start");
    EXPECT_EQ(run("set ::beats"), "4");
    EXPECT_EQ(run("exists /observer"), "0") << "gone once the loop is over";
    script->Trigger();
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
}

// A handler whose own part takes a while to construct, as an application's
// handler with its own members does; its ticks look at that part.
class SlowHandler : public RecHandler {
public:
    SlowHandler() {
        // RecHandler is complete by now and this class's preInput is already the one a virtual
        // call reaches, so a tick sent too early would land in this wait and be noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        members.assign(4, 1);
        ready = true;
    }
    void preInput() override {
        // ready is tested first, so members is not read while the constructor may still be filling
        // it.
        if (!ready.load() || members.size() != 4) tickedUnready = true;
        RecHandler::preInput();
    }
    std::vector<int> members;
    std::atomic<bool> ready{false};
    // Static, so the finding belongs to no single handler; the test resets it before use.
    static inline std::atomic<bool> tickedUnready{false};
};

TEST_F(LoopTest, RealTimerNeverTicksAHandlerThatIsStillBeingMade) {
    kernel->AddModule("slowhandler",
                      [](nClass* cl, nKernelServer* k) { return initAs<SlowHandler>(cl, k, "hxrenderhandler"); },
                      nullptr, [] { return n_new_object<SlowHandler>(); });
    nTimerSetManual(false);
    gfx->SetRecording(false);
    SlowHandler::tickedUnready = false;
    RecHandler* a = handler("/observer");
    a->noteTicks = false;
    a->realSleep = true;
    a->SetSleep(0.002f);
    SlowHandler* b = nullptr;
    a->onPreRender = [&](int) {
        // Three ticks on the first handler show that the real timer is running before the second
        // is made, and the test on b keeps this to one time.
        if (b || a->ticks.load() < 3) return;
        // Made while the timer runs: it takes the ticks once it is complete.
        b = make<SlowHandler>("slowhandler", "/observer2");
        // Ticks may already be reaching b when this is set, which is why the switch is atomic.
        b->noteTicks = false;
        // Blocks the loop's thread while the timer thread ticks b. The wait is bounded, so if no
        // ticks come the loop still stops and the count below fails.
        ntest::waitUntil([&] { return b->ticks.load() >= 3; }, ntest::ceiling(2));
        a->Stop();
    };
    ASSERT_TRUE(a->Start());
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b->ticks.load(), 3);
    EXPECT_FALSE(SlowHandler::tickedUnready.load()) << "a tick reached the handler before its constructor ended";
}

TEST_F(LoopTest, RealTimerNoTickRunsWhileTheDisplayClosesOrAfterStartReturns) {
    nTimerSetManual(false);
    gfx->SetRecording(false);
    RecHandler* h = handler();
    h->noteTicks = false;
    h->realSleep = true;
    h->SetSleep(0.002f);
    // Work after the base tick, as applications add it: it must be over
    // before the display closes.
    h->tickWork = [] {
        tickWorkRunning = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tickWorkRunning = false;
    };
    // Stop while that work runs, so the way out meets it.
    h->onPreRender = [&](int) {
        if (h->ticks.load() < 8) return;
        // Waits for the work to begin, giving up after 1000 sleeps of 200 microseconds, about 0.2
        // seconds at the least, so that the test cannot hang here.
        for (int i = 0; i < 1000 && !tickWorkRunning.load(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
        h->Stop();
    };
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(h->Start());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(ntest::ceilingMs(20)));
    // Taken once Start is back, then compared after 50 ms, which leaves time for a tick that is
    // still on its way to show up.
    int after = h->ticks.load();
    EXPECT_GE(after, 8);
    EXPECT_FALSE(h->IsInTick());
    EXPECT_FALSE(tickWorkRunning.load());
    EXPECT_FALSE(gfx->tickRanWhileClosing.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(h->ticks.load(), after) << "no tick after Start returned";
    EXPECT_EQ(nTimerCount(), 0);
}

}  // namespace
