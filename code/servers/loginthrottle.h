#ifndef SERVERS_LOGINTHROTTLE_H
#define SERVERS_LOGINTHROTTLE_H
// Failed logins counted per user name and per host over a sliding window:
// once either has `limit` failures within `window` seconds, its logins are
// refused until the oldest of them is older than the window.
//
// The record stays small whatever is tried against it: each name or host
// keeps only its last `limit` failures, names and hosts whose failures have
// all expired are dropped (looked over at most once per window), and past
// `maxKeys` those not refused now go first, the oldest first.  Nothing ever
// empties the whole record, so failing under many names cannot lift the
// refusal of another.

#include <cstddef>
#include <deque>
#include <map>
#include <string>

class loginThrottle {
public:
    loginThrottle(int limit, double window, size_t maxKeys = 100000);

    // True when NAME or HOST has had `limit` failures within the window
    // before NOW.
    bool blocked(const std::string& name, const std::string& host, double now);
    // One more failure of NAME from HOST at NOW.
    void noteFailure(const std::string& name, const std::string& host, double now);

    // Names and hosts on record.
    size_t size() const { return times.size(); }

private:
    void prune(double now);

    int limit;
    double window;
    size_t maxKeys;
    std::map<std::string, std::deque<double>> times;  // "n:NAME" / "h:HOST"
    double lastPrune;
};

#endif
