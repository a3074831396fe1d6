// Failed logins per name and per host (see loginthrottle.h).

#include "loginthrottle.h"

#include <algorithm>
#include <limits>
#include <vector>

loginThrottle::loginThrottle(int limit, double window, size_t maxKeys)
    : limit(std::max(1, limit)), window(window), maxKeys(std::max<size_t>(maxKeys, 2)),
      lastPrune(-std::numeric_limits<double>::infinity()) {}

bool loginThrottle::blocked(const std::string& name, const std::string& host, double now) {
    const double cutoff = now - window;
    for (const std::string& key : {"n:" + name, "h:" + host}) {
        auto it = times.find(key);
        if (it == times.end()) continue;
        std::deque<double>& t = it->second;
        while (!t.empty() && t.front() < cutoff) t.pop_front();
        if (t.empty()) {
            times.erase(it);
            continue;
        }
        if ((int)t.size() >= limit) return true;
    }
    return false;
}

void loginThrottle::noteFailure(const std::string& name, const std::string& host, double now) {
    for (const std::string& key : {"n:" + name, "h:" + host}) {
        std::deque<double>& t = times[key];
        t.push_back(now);
        while ((int)t.size() > limit) t.pop_front();
    }
    if (now - lastPrune >= window || times.size() > maxKeys) prune(now);
}

void loginThrottle::prune(double now) {
    lastPrune = now;
    const double cutoff = now - window;
    for (auto it = times.begin(); it != times.end();) {
        if (it->second.empty() || it->second.back() < cutoff)
            it = times.erase(it);
        else
            ++it;
    }
    if (times.size() <= maxKeys) return;
    // Still too many within the window: keep nine tenths of the limit (so
    // that this is needed again only after many more failures), those
    // refused now before the rest, the most recent first: failures spread
    // over many names cannot push out the record that refuses one.
    struct Entry {
        bool refusing;
        double last;
        std::string key;
    };
    std::vector<Entry> all;
    all.reserve(times.size());
    for (const auto& [key, t] : times) all.push_back({(int)t.size() >= limit, t.back(), key});
    const size_t drop = times.size() - (maxKeys - maxKeys / 10);
    std::nth_element(all.begin(), all.begin() + (std::ptrdiff_t)drop, all.end(), [](const Entry& a, const Entry& b) {
        return a.refusing != b.refusing ? !a.refusing : a.last < b.last;
    });
    for (size_t i = 0; i < drop; ++i) times.erase(all[i].key);
}
