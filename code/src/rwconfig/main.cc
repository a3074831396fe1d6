// rwconfig: Rollway's configuration program (users and global settings).
//   rwconfig [-add]     "-add" anywhere opens the Add New User dialog at once
#include "hxmisc/utils.h"
#include "rwconfig/rwconfig.h"

namespace {

const char kUsage[] =
    "usage: rwconfig [-add]\n"
    "Rollway's users and global settings.  Start it two levels below the home folder\n"
    "(home/apps/rollway), as rollway does: globalSettings is two folders up.\n"
    "  -add   open the Add New User dialog at once\n"
    "Environment:\n"
    "  VELQ_DATA_DIR=DIR   the users are in DIR/users/\n";

}  // namespace

int main(int argc, char** argv) {
    if (printUsageWhenAsked(argc, argv, kUsage)) return 0;
    return rwconfigMain(argc, argv);
}
