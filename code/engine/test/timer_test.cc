#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ntestsupport.h"
#include "timer/nmmtimer.h"

namespace {

std::atomic<int> ticksA{0};
std::atomic<int> ticksB{0};
std::atomic<bool> insideTick{false};
std::atomic<bool> overlapped{false};

void procA(unsigned, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    if (insideTick.exchange(true)) overlapped = true;
    ++ticksA;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    insideTick = false;
}
void procB(unsigned, unsigned, uintptr_t user, uintptr_t, uintptr_t) { ticksB += (int)user; }

bool waitFor(const std::atomic<int>& v, int atLeast) {
    return ntest::waitUntil([&] { return v.load() >= atLeast; }, ntest::ceiling(1));
}

TEST(TimerTest, RealTicksArriveAndNoTickRunsAfterKillReturns) {
    nTimerSetManual(false);
    ticksA = 0;
    ASSERT_EQ(nTimeBeginPeriod(1), 0u);
    unsigned id = nTimeSetEvent(10, 1, procA, 0, N_TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(waitFor(ticksA, 5));
    EXPECT_EQ(nTimeKillEvent(id), 0u);
    int after = ticksA.load();
    EXPECT_FALSE(insideTick.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(ticksA.load(), after);
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(nTimeEndPeriod(1), 0u);
    EXPECT_NE(nTimeKillEvent(id), 0u);  // already gone
}

// Records the number of every tick it runs, and the deadline the timer
// gives for it; the first tick can be made to block for a while.
struct TickLog {
    std::mutex mutex;
    std::vector<nTimerTickInfo> seen;
    std::atomic<int> count{0};
    std::atomic<int> blockFirstMs{0};
    std::atomic<bool> badInfo{false};
};
TickLog* tickLog = nullptr;

void procLog(unsigned, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    nTimerTickInfo info;
    if (!nTimerCurrentTick(info)) tickLog->badInfo = true;
    {
        std::lock_guard<std::mutex> l(tickLog->mutex);
        tickLog->seen.push_back(info);
    }
    if (tickLog->count++ == 0 && tickLog->blockFirstMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(tickLog->blockFirstMs.load()));
}

// Ticks put off (the tick mutex held) or delayed (a tick that blocks) are
// owed and run back to back afterwards: every number from 0 on runs once,
// in order, on the fixed schedule.
TEST(TimerTest, LateTicksAreCaughtUpOnTheFixedSchedule) {
    nTimerSetManual(false);
    struct Case {
        const char* what;
        bool holdMutex;
        int blockFirstMs;
    } cases[] = {{"tick mutex held for 40 ms", true, 0}, {"first tick blocks for 45 ms", false, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TickLog log;
        tickLog = &log;
        log.blockFirstMs = c.blockFirstMs;
        unsigned id;
        {
            std::unique_lock<std::mutex> hold(nTimerTickMutex(), std::defer_lock);
            if (c.holdMutex) hold.lock();
            id = nTimeSetEvent(5, 1, procLog, 0, N_TIME_PERIODIC);
            ASSERT_NE(id, 0u);
            if (c.holdMutex) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                EXPECT_EQ(log.count.load(), 0);
            }
        }
        ASSERT_TRUE(waitFor(log.count, 14));
        nTimerStats st;
        ASSERT_TRUE(nTimerGetStats(id, st));
        ASSERT_EQ(nTimeKillEvent(id), 0u);
        EXPECT_FALSE(log.badInfo.load());
        EXPECT_EQ(st.skipped, 0u);
        EXPECT_GT(st.caughtUp, 0u);
        EXPECT_EQ(st.periodNs, 5000000);
        ASSERT_GE(log.seen.size(), 14u);
        for (size_t i = 0; i < log.seen.size(); ++i) {
            EXPECT_EQ(log.seen[i].number, i);
            EXPECT_EQ(log.seen[i].dueNs, st.startNs + (int64_t)i * st.periodNs);
        }
        tickLog = nullptr;
    }
    nTimerTickInfo none;
    EXPECT_FALSE(nTimerCurrentTick(none));  // not on a timer's thread
}

// Beyond a second's worth of owed ticks the oldest are dropped, once, with
// a warning that gives the count; the schedule then goes on.
TEST(TimerTest, TooFarBehindDropsTheOldestTicksAndSaysHowMany) {
    nTimerSetManual(false);
    ASSERT_EQ(nTimerMaxCatchUp(250), 4u);
    ASSERT_EQ(nTimerMaxCatchUp(10), 100u);
    ntest::LogCapture logCapture;
    TickLog log;
    tickLog = &log;
    log.blockFirstMs = 1600;  // tick 0 blocks: ticks 1..6 are owed, 4 may run
    unsigned id = nTimeSetEvent(250, 1, procLog, 0, N_TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ntest::waitUntil([&] { return log.count.load() >= 6; }, ntest::ceiling(4));
    nTimerStats st;
    ASSERT_TRUE(nTimerGetStats(id, st));
    ASSERT_EQ(nTimeKillEvent(id), 0u);
    tickLog = nullptr;
    ASSERT_GE(log.seen.size(), 6u);
    EXPECT_EQ(st.resyncs, 1u);
    EXPECT_GE(st.skipped, 2u);
    // Tick 0, then the dropped ones, then consecutive numbers again.
    EXPECT_EQ(log.seen[0].number, 0u);
    EXPECT_EQ(log.seen[1].number, 1 + st.skipped);
    for (size_t i = 2; i < log.seen.size(); ++i) EXPECT_EQ(log.seen[i].number, log.seen[i - 1].number + 1);
    EXPECT_EQ(st.ticks + st.skipped, log.seen.back().number + 1);
    std::string text = logCapture.text();
    EXPECT_NE(text.find(std::to_string(st.skipped) + " ticks were dropped"), std::string::npos) << text;
}

// A user without the right to real-time priority: the timer runs all the
// same, its statistics say it was refused, and the process warns once,
// saying how to grant it.
TEST(TimerTest, RefusedRealtimePriorityIsReportedOnce) {
    nTimerSetManual(false);
    // Earlier timers of this process ran with the right when it was there;
    // then no refusal can have been logged before this test.
    bool privileged = false;
    {
        unsigned probe = nTimeSetEvent(5, 1, procB, 0, N_TIME_PERIODIC);
        nTimerStats st;
        for (int i = 0; i < 200 && nTimerGetStats(probe, st) && st.realtime < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        privileged = st.realtime == 1;
        nTimeKillEvent(probe);
    }
    ntest::LogCapture log;
    {
        nRealtimeRightDrop drop;
        for (int round = 0; round < 2; ++round) {
            ticksB = 0;
            unsigned id = nTimeSetEvent(5, 1, procB, 1, N_TIME_PERIODIC);
            EXPECT_TRUE(waitFor(ticksB, 3));
            nTimerStats st;
            ASSERT_TRUE(nTimerGetStats(id, st));
            EXPECT_EQ(st.realtime, 0);
            EXPECT_EQ(nTimeKillEvent(id), 0u);
        }
    }
    std::string text = log.text();
    size_t count = 0;
    for (size_t at = text.find("without real-time priority"); at != std::string::npos;
         at = text.find("without real-time priority", at + 1))
        ++count;
    EXPECT_EQ(count, privileged ? 1u : 0u) << text;
    if (privileged) {
        EXPECT_NE(text.find("nTimer: "), std::string::npos);
        EXPECT_NE(text.find("rtprio"), std::string::npos);
        // Never a capability: with one, the program no longer finds its
        // libraries beside itself and does not start.
        EXPECT_EQ(text.find("setcap"), std::string::npos);
        // The right is back once the drop ends.
        unsigned id = nTimeSetEvent(5, 1, procB, 0, N_TIME_PERIODIC);
        nTimerStats st;
        for (int i = 0; i < 200 && nTimerGetStats(id, st) && st.realtime < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(st.realtime, 1);
        nTimeKillEvent(id);
    }
}

TEST(TimerTest, ManualTimersRunOnTheCallersThread) {
    nTimerSetManual(true);
    ticksB = 0;
    unsigned a = nTimeSetEvent(10, 1, procB, 1, N_TIME_PERIODIC);
    EXPECT_EQ(nTimerFireManual(3), 3);
    EXPECT_EQ(ticksB.load(), 3);
    // A second timer: both are ticked; after killing the first only the second.
    unsigned b = nTimeSetEvent(10, 1, procB, 10, N_TIME_PERIODIC);
    EXPECT_EQ(nTimerFireManual(1), 2);
    EXPECT_EQ(ticksB.load(), 14);
    EXPECT_EQ(nTimeKillEvent(a), 0u);
    EXPECT_EQ(nTimerFireManual(1), 1);
    EXPECT_EQ(ticksB.load(), 24);
    EXPECT_EQ(nTimeKillEvent(b), 0u);
    EXPECT_EQ(nTimerFireManual(1), 0);
    EXPECT_EQ(nTimerCount(), 0);
    nTimerSetManual(false);
}

TEST(TimerTest, RefusesBadArguments) {
    EXPECT_EQ(nTimeSetEvent(0, 1, procB, 0, N_TIME_PERIODIC), 0u);
    EXPECT_EQ(nTimeSetEvent(10, 1, nullptr, 0, N_TIME_PERIODIC), 0u);
    EXPECT_NE(nTimeBeginPeriod(0), 0u);
}

}  // namespace

#include "timer/nticktarget.h"

namespace {

struct Loop : nTickTarget {
    int ticks = 0;
    Loop() { MakeCurrent(); }
    ~Loop() override { Forget(); }
    void OnTimerTick() override { ++ticks; }
};

TEST(TickTargetTest, TheNewestMainLoopTakesTheTicksAndADestroyedOneNone) {
    nTimerSetManual(true);
    unsigned id = nTimeSetEvent(10, 1, nTickTargetProc, 0, N_TIME_PERIODIC);
    Loop* first = new Loop;
    nTimerFireManual(2);
    EXPECT_EQ(first->ticks, 2);
    {
        Loop second;
        nTimerFireManual(3);
        EXPECT_EQ(first->ticks, 2);
        EXPECT_EQ(second.ticks, 3);
        // Destroying the older loop does not take the ticks from the newer.
        delete first;
        first = nullptr;
        nTimerFireManual(1);
        EXPECT_EQ(second.ticks, 4);
    }
    EXPECT_EQ(nTickTarget::Current(), nullptr);
    nTimerFireManual(1);  // nobody to tick: nothing happens
    nTimeKillEvent(id);
    nTimerSetManual(false);
}

}  // namespace
