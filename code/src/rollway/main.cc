// rollway: Rollway's main program (launcher.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "hxmisc/utils.h"
#include "rollway/launcher.h"

namespace {

// The same text is passed to the help check and to the refusal of a faulty command line, so a new
// option or variable is described only here.
const char kUsage[] =
    "usage: rollway [-quick]\n"
    "Rollway, the wheelchair-driving trainer: the login dialog, then a session set-up and a drive.\n"
    "  -quick   (the whole command line, any case) log in with the stored user and its stored\n"
    "           password, drive one session with the stored settings, then end\n"
    "Environment:\n"
    "  HX_HOME=DIR         the home folder (default: bin/../home)\n"
    "  VELQ_DATA_DIR=DIR   the users are in DIR/users/\n"
    "  HX_WINDOWED=1       full-screen display modes open in a window\n"
    "  ROLLWAY_AUTOPILOT=\"SECONDS [LIN ANG [met|left]]\"   every session drives itself\n"
    "Settings: home/globalSettings (edit them with rwconfig).\n";

}  // namespace

int main(int argc, char** argv) {
    if (printUsageWhenAsked(argc, argv, kUsage)) return 0;
    // The program's own name in argv[0] is left out, so commandLineFault and run see only the
    // options.
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string fault = rollway::commandLineFault(args);
    if (!fault.empty()) return refuseCommandLine("rollway", fault, kUsage);
    // SDL must never pick a text-terminal driver.
    const char* display = getenv("DISPLAY");
    // An empty DISPLAY counts as none and selects "dummy". The last argument 0 keeps a driver the
    // user has already set. SDL reads the variable when its video starts, so this comes before
    // Rollway is built.
    setenv("SDL_VIDEODRIVER", display && *display ? "x11" : "dummy", 0);
    Rollway program;
    return program.run(args);
}
