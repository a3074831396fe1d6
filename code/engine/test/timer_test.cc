#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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
    for (int i = 0; i < 500 && v.load() < atLeast; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return v.load() >= atLeast;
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

TEST(TimerTest, HeldTickMutexSkipsPeriodsInsteadOfRunningTicks) {
    nTimerSetManual(false);
    ticksB = 0;
    unsigned id;
    {
        std::lock_guard<std::mutex> hold(nTimerTickMutex());
        id = nTimeSetEvent(5, 1, procB, 1, N_TIME_PERIODIC);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(ticksB.load(), 0);
    }
    EXPECT_TRUE(waitFor(ticksB, 2));
    nTimerStats st;
    ASSERT_TRUE(nTimerGetStats(id, st));
    EXPECT_GT(st.skipped, 0u);
    EXPECT_EQ(nTimeKillEvent(id), 0u);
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
