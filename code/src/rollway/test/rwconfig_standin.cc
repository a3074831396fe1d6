// Stands in for the configuration program in the first-run test: it is
// built as "rwconfig" next to the test programs.  It writes how it was
// started (its arguments, working directory and HX_HOME) into the file that
// RWCONFIG_STANDIN_LOG names, takes a moment, then does what "rwconfig
// -add" leaves behind: the users' folder with "guest" in the data directory
// (VELQ_DATA_DIR when set, else the home), and a setting of its own in the
// home's "globalSettings".  Like the program, it takes its home from
// HX_HOME, never from where it was started.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* logName = getenv("RWCONFIG_STANDIN_LOG");
    if (!logName) return 2;
    std::ofstream log(logName);
    for (int i = 1; i < argc; ++i) log << argv[i] << (i + 1 < argc ? " " : "");
    char cwd[PATH_MAX];
    log << "\n" << (getcwd(cwd, sizeof(cwd)) ? cwd : "?") << "\n";
    const char* home = getenv("HX_HOME");
    log << (home ? home : "(no HX_HOME)") << "\n";
    log.flush();
    if (!home || !*home) return 1;
    usleep(300 * 1000);
    const char* velq = getenv("VELQ_DATA_DIR");
    const std::string users = std::string(velq && *velq ? velq : home) + "/users";
    mkdir(users.c_str(), 0700);
    mkdir((users + "/guest").c_str(), 0700);
    std::ofstream(std::string(home) + "/globalSettings", std::ios::app) << "organization=Stand-in School\n";
    log << "done\n";
    return 0;
}
