#ifndef HX_STOPWATCH_H
#define HX_STOPWATCH_H
// hxStopwatch: a millisecond stopwatch whose reading goes into trial records.
//
//   hxStopwatch w;          // started
//   ... w.getString()       // "05.30", "1:05.05", "1:02:05.00"
//   w.reset();
// The text is [hours:][minutes:]seconds.hundredths; minutes are padded to two
// digits only after hours, seconds always.

#include <string>

#include "hxclock.h"

class hxStopwatch {
public:
    explicit hxStopwatch(hxClock* clock = nullptr);
    void setClock(hxClock* clock);
    void reset();
    std::string getString() const;

private:
    hxClock* clock;
    hxTimeStamp start;
};

#endif
