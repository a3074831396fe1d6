/*
 * Keeps the clock reading of the last reset and turns the difference to the present reading into
 * text, leaving the start as it is.
 */
#include "hxstopwatch.h"

#include <cstdio>

hxStopwatch::hxStopwatch(hxClock* c) : clock(c ? c : hxClock::system()) { reset(); }

void hxStopwatch::setClock(hxClock* c) {
    clock = c ? c : hxClock::system();
    reset();
}

void hxStopwatch::reset() { start = clock->now(); }

std::string hxStopwatch::getString() const {
    hxTimeStamp now = clock->now();
    long long s = now.seconds - start.seconds;
    int ms = now.millis - start.millis;
    // Borrows a second: from 10.750 to 16.050, s is 6 and ms is -700, which become 5 and 300, so
    // "05.30".
    if (ms < 0) {
        s -= 1;
        ms += 1000;
    }
    int c = ms / 10;
    char buf[64];
    std::string out;
    if (s >= 3600) {
        snprintf(buf, sizeof(buf), "%lld:%02lld:", s / 3600, (s / 60) % 60);
        out += buf;
    } else if (s >= 60) {
        snprintf(buf, sizeof(buf), "%lld:", (s / 60) % 60);
        out += buf;
    }
    snprintf(buf, sizeof(buf), "%02lld.%02d", s % 60, c);
    out += buf;
    return out;
}
