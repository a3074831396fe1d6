#ifndef HX_CLOCK_H
#define HX_CLOCK_H
// hxClock: the calendar clock that the session logs and stopwatches read.
//
// The logger and the stopwatch take the time from an hxClock so that tests
// can hand them a manual one and get the same log byte for byte:
//   hxManualClock clock(1700000000, 250);   // seconds since 1970, ms
//   logger.setClock(&clock);
//   clock.advance(1500);                    // +1.5 s
// The clock must outlive whoever uses it.  hxClock::system() is the real
// clock and the default.

#include <atomic>
#include <cstdint>
#include <ctime>

struct hxTimeStamp {
    int64_t seconds = 0;  // calendar seconds since 1970 (UTC)
    int millis = 0;       // 0..999
};

class hxClock {
public:
    virtual ~hxClock() = default;
    virtual hxTimeStamp now() const = 0;
    // The process's real-time clock.
    static hxClock* system();
};

// A clock that moves only when told; safe to read from several threads.
class hxManualClock : public hxClock {
public:
    explicit hxManualClock(int64_t seconds = 0, int millis = 0) : ms(seconds * 1000 + millis) {}
    hxTimeStamp now() const override {
        int64_t t = ms.load();
        hxTimeStamp s;
        s.seconds = t / 1000;
        s.millis = (int)(t % 1000);
        return s;
    }
    void set(int64_t seconds, int millis = 0) { ms.store(seconds * 1000 + millis); }
    void advance(int64_t millis) { ms.fetch_add(millis); }

private:
    std::atomic<int64_t> ms;
};

#endif
