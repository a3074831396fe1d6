#ifndef SERVERS_LOGINTHROTTLE_H
#define SERVERS_LOGINTHROTTLE_H
// What our servers count per name and host over a sliding window: failed
// logins (loginThrottle), successful logins and new accounts
// (windowCounts).

#include <cstddef>
#include <deque>
#include <map>
#include <string>

// Events per key within the last `window` seconds.  Each key keeps only
// its last `keep` times (the limit it is checked against: more are never
// needed), keys whose events have all expired are dropped (looked over at
// most once per window), and past `maxKeys` those below their limit go
// first, the oldest first.  Nothing ever empties the whole record, so
// events under many keys cannot lift the limit of another.
class windowCounts {
public:
    explicit windowCounts(double window, size_t maxKeys = 100000);

    // Events of key within the window before now.
    int count(const std::string& key, double now);
    // One more event of key at now.
    void note(const std::string& key, int keep, double now);

    // Keys on record.
    size_t size() const { return times.size(); }

private:
    struct Times {
        std::deque<double> at;
        int keep = 1;
    };
    void prune(double now);

    double window;
    size_t maxKeys;
    std::map<std::string, Times> times;
    double lastPrune;
};

// Failed logins counted per name and host together, and per host: once a
// name has `limit` failures from one host within `window` seconds, that
// name's logins from that host are refused, and once a host has
// `hostLimit` failures under any names, all its logins are, until the
// oldest is older than the window.  One user's typos thus never lock out
// the others who share a host (a lab behind one address).
class loginThrottle {
public:
    loginThrottle(int limit, int hostLimit, double window, size_t maxKeys = 100000);

    bool blocked(const std::string& name, const std::string& host, double now);
    // One more failure of NAME from HOST at NOW.
    void noteFailure(const std::string& name, const std::string& host, double now);

    // Keys on record (a name from a host, a host).
    size_t size() const { return counts.size(); }

private:
    int limit;
    int hostLimit;
    windowCounts counts;  // "p:HOST/NAME", "h:HOST"
};

#endif
