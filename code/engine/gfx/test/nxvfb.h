#ifndef N_XVFB_H
#define N_XVFB_H
// For tests that need a real window under the shared Xvfb (the CTest
// fixture "xvfb", see cmake/hx.cmake).

#include <cstdlib>
#include <fstream>
#include <string>

// The display written by the fixture's setup (the file HX_XVFB_FILE names),
// also set as DISPLAY for this process; without the fixture, DISPLAY as it
// is (a test run by hand); "" when there is none.
inline std::string hx_xvfb_display() {
    const char* file = getenv("HX_XVFB_FILE");
    const char* own = getenv("DISPLAY");
    std::string fallback = own ? own : "";
    if (!file || !*file) return fallback;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "DISPLAY=") == 0 && line.size() > 8) {
            std::string d = line.substr(8);
            setenv("DISPLAY", d.c_str(), 1);
            return d;
        }
    }
    return fallback;
}

#endif
