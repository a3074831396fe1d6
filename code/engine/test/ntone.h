#ifndef N_TONE_TEST_H
#define N_TONE_TEST_H
// Test signals for the voice and audio tests: sine tones and their
// measured frequency and level.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ntone {

inline std::vector<int16_t> sine(double freq, int rate, int n, double amplitude = 8000.0, double phase = 0.0) {
    std::vector<int16_t> s((size_t)n);
    for (int i = 0; i < n; ++i) s[(size_t)i] = (int16_t)std::lrint(amplitude * std::sin(phase + 2.0 * M_PI * freq * i / rate));
    return s;
}

inline double rms(const int16_t* s, size_t n) {
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += (double)s[i] * s[i];
    return std::sqrt(sum / (double)n);
}
inline double rms(const std::vector<int16_t>& s) { return rms(s.data(), s.size()); }

// A voiced, speech-like sound: a fundamental and its harmonics up to 3.5
// kHz, each weaker than the one below.
inline std::vector<int16_t> voiced(double f0, int rate, int n, double amplitude = 6000.0) {
    std::vector<int16_t> s((size_t)n);
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int h = 1; h * f0 < 3500.0; ++h) v += std::sin(2.0 * M_PI * h * f0 * i / rate) / h;
        s[(size_t)i] = (int16_t)std::lrint(std::clamp(amplitude * v, -32767.0, 32767.0));
    }
    return s;
}

// The fundamental of a periodic sound by autocorrelation, searched between
// 60 and 500 Hz.
inline double pitch(const std::vector<int16_t>& x, int rate) {
    const int minLag = rate / 500, maxLag = rate / 60;
    if ((int)x.size() < maxLag * 3) return 0.0;
    const int n = (int)x.size() - maxLag;
    std::vector<double> r((size_t)maxLag + 1, 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += (double)x[(size_t)i] * x[(size_t)(i + lag)];
        r[(size_t)lag] = sum;
    }
    // The first lag whose correlation comes near the best one: the period,
    // not one of its multiples.
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[(size_t)lag]);
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
        if (r[(size_t)lag] >= 0.85 * best && r[(size_t)lag] >= r[(size_t)lag - 1] && r[(size_t)lag] >= r[(size_t)lag + 1])
            return (double)rate / lag;
    }
    return 0.0;
}

// Frequency from upward crossings, with hysteresis at a fifth of the peak
// (so that dither and codec noise make no crossings).  Samples of any
// number type.
template <class T>
double frequency(const std::vector<T>& x, int rate) {
    double peak = 0.0;
    for (T v : x) peak = std::max(peak, std::fabs((double)v));
    const double h = peak * 0.2;
    int state = 0, crossings = 0;
    long first = -1, last = -1;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] < -h) {
            state = -1;
        } else if (x[i] > h && state == -1) {
            state = 1;
            if (first < 0) first = (long)i;
            else ++crossings;
            last = (long)i;
        }
    }
    if (crossings < 2) return 0.0;
    return (double)crossings * rate / (double)(last - first);
}

}  // namespace ntone

#endif
