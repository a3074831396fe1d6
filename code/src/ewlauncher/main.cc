// ewlauncher: Echowalk's start program (launcher.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "ewlauncher/launcher.h"
#include "kernel/ntypes.h"

int main(int argc, char** argv) {
    // SDL must never pick a text-terminal driver.
    const char* display = getenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", display && *display ? "x11" : "dummy", 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        EwLauncher program;
        return program.run(args);
    } catch (...) {
        n_error_at("ewlauncher", __LINE__, "Unhandled exception caught");
    }
}
