// rollway: Rollway's main program (launcher.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "rollway/launcher.h"

int main(int argc, char** argv) {
    // SDL must never pick a text-terminal driver.
    const char* display = getenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", display && *display ? "x11" : "dummy", 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    Rollway program;
    return program.run(args);
}
