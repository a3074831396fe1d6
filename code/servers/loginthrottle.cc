// Failed logins, and events per key (see loginthrottle.h).

#include "loginthrottle.h"

#include <algorithm>
#include <limits>
#include <vector>

windowCounts::windowCounts(double window, size_t maxKeys)
    : window(window), maxKeys(std::max<size_t>(maxKeys, 2)), lastPrune(-std::numeric_limits<double>::infinity()) {}

int windowCounts::count(const std::string& key, double now) {
    auto it = times.find(key);
    if (it == times.end()) return 0;
    std::deque<double>& t = it->second.at;
    const double cutoff = now - window;
    while (!t.empty() && t.front() < cutoff) t.pop_front();
    if (t.empty()) {
        times.erase(it);
        return 0;
    }
    return (int)t.size();
}

void windowCounts::note(const std::string& key, int keep, double now) {
    Times& t = times[key];
    t.keep = std::max(1, keep);
    t.at.push_back(now);
    while ((int)t.at.size() > t.keep) t.at.pop_front();
    if (now - lastPrune >= window || times.size() > maxKeys) prune(now);
}

void windowCounts::prune(double now) {
    lastPrune = now;
    const double cutoff = now - window;
    for (auto it = times.begin(); it != times.end();) {
        if (it->second.at.empty() || it->second.at.back() < cutoff)
            it = times.erase(it);
        else
            ++it;
    }
    if (times.size() <= maxKeys) return;
    // Still too many within the window: keep nine tenths of the limit (so
    // that this is needed again only after many more events), those at
    // their limit before the rest, the most recent first: events spread
    // over many keys cannot push out the record that refuses one.
    struct Entry {
        bool full;
        double last;
        std::string key;
    };
    std::vector<Entry> all;
    all.reserve(times.size());
    for (const auto& [key, t] : times) all.push_back({(int)t.at.size() >= t.keep, t.at.back(), key});
    const size_t drop = times.size() - (maxKeys - maxKeys / 10);
    std::nth_element(all.begin(), all.begin() + (std::ptrdiff_t)drop, all.end(), [](const Entry& a, const Entry& b) {
        return a.full != b.full ? !a.full : a.last < b.last;
    });
    for (size_t i = 0; i < drop; ++i) times.erase(all[i].key);
}

loginThrottle::loginThrottle(int limit, int hostLimit, double window, size_t maxKeys)
    : limit(std::max(1, limit)), hostLimit(std::max(1, hostLimit)), counts(window, maxKeys) {}

// A host's text holds no "/", so the first one ends it.
bool loginThrottle::blocked(const std::string& name, const std::string& host, double now) {
    return counts.count("p:" + host + "/" + name, now) >= limit || counts.count("h:" + host, now) >= hostLimit;
}

void loginThrottle::noteFailure(const std::string& name, const std::string& host, double now) {
    counts.note("p:" + host + "/" + name, limit, now);
    counts.note("h:" + host, hostLimit, now);
}
