// Tarvel_Launcher: the research-world launcher (launcher.h).
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Tarvel_Launcher/launcher.h"
#include "hxmisc/utils.h"
#include "kernel/ntypes.h"

namespace {

const char kUsage[] =
    "usage: Tarvel_Launcher\n"
    "The launcher of the research worlds Recall Atoll and Ridge Crossing: pick a participant,\n"
    "then a world; each trial is logged in home/data/.  It takes no arguments.\n"
    "Environment:\n"
    "  HX_HOME=DIR         the home folder (default: bin/../home)\n"
    "  VELQ_DATA_DIR=DIR   the participants are the folders of DIR/users/\n"
    "  HX_WINDOWED=1       full-screen display modes open in a window\n"
    "Settings: home/globalSettings (as rwconfig writes it).\n";

}  // namespace

// A help request is answered first and returns 0. Another argument is refused with the usage text,
// so run() gets an empty args.
int main(int argc, char** argv) {
    if (printUsageWhenAsked(argc, argv, kUsage)) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty()) return refuseCommandLine("Tarvel_Launcher", unknownWord(args[0]), kUsage);
    // SDL must never pick a text-terminal driver.
    const char* display = getenv("DISPLAY");
    // The last argument 0 keeps an SDL_VIDEODRIVER the user has already set. An empty DISPLAY
    // counts as none and gives "dummy". This comes before the launcher is built, so SDL sees the
    // choice whenever it starts.
    setenv("SDL_VIDEODRIVER", display && *display ? "x11" : "dummy", 0);
    try {
        // Built inside the try, so an exception from the constructor is caught too.
        TarvelLauncher program;
        return program.run(args);
    } catch (...) {
        n_error_at("Tarvel_Launcher", __LINE__, "Unhandled exception caught");
    }
}
