// Tarvel_Launcher: the research-world launcher (launcher.h).
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Tarvel_Launcher/launcher.h"
#include "kernel/ntypes.h"

int main(int argc, char** argv) {
    // SDL must never pick a text-terminal driver.
    const char* display = getenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", display && *display ? "x11" : "dummy", 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        TarvelLauncher program;
        return program.run(args);
    } catch (...) {
        n_error_at("Tarvel_Launcher", __LINE__, "Unhandled exception caught");
    }
}
