// ewlauncher: Echowalk's start program (launcher.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "ewlauncher/launcher.h"
#include "hxmisc/utils.h"
#include "kernel/ntypes.h"

namespace {

// Starts the launcher from the command line: a request for the usage text and a word that is no
// option both end the process before an EwLauncher is made. Otherwise the video driver is settled
// first and run() gives the exit status.
const char kUsage[] =
    "usage: ewlauncher [-q] [-d] [-c FILE]\n"
    "Echowalk for a teacher or a student: log in to the hub, wait for the partner, run the room.\n"
    "  -q        log in at once with the settings' default name and password (no dialog)\n"
    "  -d        demonstration: two copies on one machine, nothing uploaded\n"
    "  -c FILE   another settings file, relative to the home folder (default ew.cfg)\n"
    "Environment:\n"
    "  HX_HOME=DIR   the home folder (default: bin/../home)\n"
    "Exit status: 0, or 1 when the session's trial data was not saved or the hub was lost (a box says which).\n";

}  // namespace

int main(int argc, char** argv) {
    if (printUsageWhenAsked(argc, argv, kUsage)) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Parsed here only to find a fault, such as the word "-qd"; run() is handed the raw words.
    const ewl::CommandLine line = ewl::parseCommandLine(args);
    if (!line.fault.empty()) return refuseCommandLine("ewlauncher", line.fault, kUsage);
    // SDL must never pick a text-terminal driver.
    const char* display = getenv("DISPLAY");
    // The final 0 keeps a driver already set in the environment. An empty DISPLAY counts as none
    // and gives "dummy".
    setenv("SDL_VIDEODRIVER", display && *display ? "x11" : "dummy", 0);
    try {
        EwLauncher program;
        return program.run(args);
    } catch (...) {
        n_error_at("ewlauncher", __LINE__, "Unhandled exception caught");
    }
}
