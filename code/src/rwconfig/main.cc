// rwconfig: Rollway's configuration program (users and global settings).
//   rwconfig [-add]     "-add" anywhere opens the Add New User dialog at once
#include "rwconfig/rwconfig.h"

int main(int argc, char** argv) { return rwconfigMain(argc, argv); }
