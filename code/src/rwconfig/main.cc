// rwconfig: Rollway's configuration program (users and global settings).
//   rwconfig [-add]     "-add" anywhere opens the Add New User dialog at once
#include "hxmisc/utils.h"
#include "rwconfig/rwconfig.h"

namespace {

const char kUsage[] =
    "usage: rwconfig [-add]\n"
    "Rollway's users and global settings (home/globalSettings), wherever it is started from.\n"
    "  -add   open the Add New User dialog at once\n"
    "Environment:\n"
    "  HX_HOME=DIR         the home folder (default: bin/../home)\n"
    "  VELQ_DATA_DIR=DIR   the users are in DIR/users/\n";

}  // namespace

int main(int argc, char** argv) {
    if (printUsageWhenAsked(argc, argv, kUsage)) return 0;
    const std::string fault = configCommandLineFault(std::vector<std::string>(argv + 1, argv + argc));
    if (!fault.empty()) return refuseCommandLine("rwconfig", fault, kUsage);
    return rwconfigMain(argc, argv);
}
