#ifndef N_WINDOWTEST_H
#define N_WINDOWTEST_H
// Helpers for tests that look at a real window: run a tool (xdotool,
// import) and read what it printed, find and click windows, start a
// program with its own environment, and read a PPM screenshot.

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "gfx/test/nxvfb.h"
#include "test/ntestsupport.h"

// Two calls of Xlib, declared here: its header's macros (None, Bool)
// collide with GoogleTest's names.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char*);
int XCloseDisplay(_XDisplay*);
}

namespace ntest {

// Runs a command line the test made from fixed text and its own paths;
// true when it succeeded, with its standard output in out.
inline bool capture(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    return pclose(p) == 0;
}

// Holds a connection to the X server while a test runs: a server that
// resets when its last client leaves refuses clients meanwhile, so a
// program's display check (connect, disconnect) could make its window's
// connection fail.  Tries for a few seconds (the server may be resetting
// right now); open() tells whether it got one.
struct XHold {
    _XDisplay* d = nullptr;
    explicit XHold(const std::string& display) {
        waitUntil([&] { return (d = XOpenDisplay(display.c_str())) != nullptr; }, ceiling(5));
    }
    ~XHold() {
        if (d) XCloseDisplay(d);
    }
    bool open() const { return d != nullptr; }
    XHold(const XHold&) = delete;
    XHold& operator=(const XHold&) = delete;
};

// Why a test that works in real windows cannot run here ("" when it can):
// no shared display, or one of the tools missing.  display is the shared
// display, also set as DISPLAY.
inline std::string windowTestMissing(std::initializer_list<const char*> tools, std::string& display) {
    display = hx_xvfb_display();
    if (display.empty()) return "no X display";
    setenv("DISPLAY", display.c_str(), 1);
    std::string out;
    for (const char* tool : tools)
        if (!capture(std::string("command -v ") + tool, out)) return std::string(tool) + " missing";
    return "";
}

// The ids of the windows of exactly that name that are on the screen.
inline std::vector<std::string> visibleWindows(const std::string& name) {
    std::string out;
    capture("xdotool search --onlyvisible --name '^" + name + "$'", out);
    std::vector<std::string> ids;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        if (nl > at) ids.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return ids;
}

// Waits up to ceiling(20) s for a window of exactly that name on the
// screen: its id, or "" when none came.
inline std::string waitForWindow(const std::string& name) {
    std::string out;
    if (!capture("timeout " + std::to_string(ceilingMs(20) / 1000) + " xdotool search --sync --onlyvisible --name '^" +
                     name + "$'",
                 out))
        return "";
    return out.substr(0, out.find('\n'));
}

// A real click of the first mouse button at a point of a window.
inline void clickAt(const std::string& win, int x, int y) {
    std::string out;
    capture("xdotool mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) + " click 1",
            out);
}

// Clicks at a point of the window of exactly that name until done() holds,
// a few rounds: each finds the window again (a program may make it anew),
// clicks once and waits up to ceiling(seconds) for done().  A busy program
// may miss a click made as its window appears; a click it took is not made
// again unless done() takes longer than a round.  True when done() came.
template <typename Done>
inline bool clickUntil(const std::string& name, int x, int y, Done done, double seconds = 3, int rounds = 5) {
    for (int round = 0; round < rounds; ++round) {
        const std::vector<std::string> wins = visibleWindows(name);
        if (!wins.empty()) clickAt(wins.front(), x, y);
        if (waitUntil(done, ceiling(seconds))) return true;
    }
    return false;
}

// Whether a window of exactly that name is on the screen.
inline bool windowShown(const std::string& name) { return !visibleWindows(name).empty(); }

// Clicks at a point of a window (no click when win is empty) until the
// program pid ends, a few rounds 3 s apart (scaled by the build's
// slowdown), should a busy program have missed a click: its exit code, or
// -1 when it did not end normally in time.  pid becomes 0 once the program
// has ended.
inline int clickUntilExit(pid_t& pid, const std::string& win, int x, int y, int rounds = 5) {
    for (int round = 0; round < rounds && pid > 0; ++round) {
        if (!win.empty()) clickAt(win, x, y);
        const int status = waitForExit(pid, ceilingMs(3));
        if (status != -1) {
            pid = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    return -1;
}

// A window's size in pixels; false when it cannot be asked.
inline bool windowSize(const std::string& win, int& w, int& h) {
    std::string out;
    if (!capture("xdotool getwindowgeometry --shell " + win, out)) return false;
    w = h = 0;
    for (size_t at = 0; at < out.size();) {
        size_t nl = out.find('\n', at);
        const std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return w > 0 && h > 0;
}

// A binary PPM (P6, 8 bits) screenshot.
struct Ppm {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    // 0xRRGGBB of a pixel.
    uint32_t at(int x, int y) const {
        size_t o = ((size_t)y * w + x) * 3;
        return ((uint32_t)px[o] << 16) | ((uint32_t)px[o + 1] << 8) | px[o + 2];
    }
};

inline bool readPpm(const std::string& path, Ppm& img) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxv = 0;
    f >> magic >> img.w >> img.h >> maxv;
    if (magic != "P6" || maxv != 255 || img.w <= 0 || img.h <= 0 || img.w > 16384 || img.h > 16384) return false;
    f.get();
    img.px.resize((size_t)img.w * img.h * 3);
    f.read((char*)img.px.data(), (std::streamsize)img.px.size());
    return (size_t)f.gcount() == img.px.size();
}

}  // namespace ntest

#endif
