#ifndef RWNODES_ONLINEWORLD_H
#define RWNODES_ONLINEWORLD_H
// A Rollway world of the engine shell online at a simulation server, for
// tests that chat with it:
//
//   ntest::writeFile(script, onlineYard("anna", "pw-anna-12", "text") + R"(
//   proc beat {t} { ... /observer.stop ... }
//   )" + runYardAndLeave());
//   pid_t pid = startWorld(script, {server.address(), typed}, log);
//   int bobId = joinYard(bob, "bob", "pw-bob-12");   // a bare client there
//
// The script's first argument is the server's address; the words after
// it land in the variables named (here "text").

#include <string>
#include <vector>

#include "simserverfixture.h"
#include "test/ntestsupport.h"

// A bare client of the server logged in (its account made when needed) and
// in the yard: its id, or 0 when a step failed.
inline int joinYard(SimTestClient& c, const std::string& user, const std::string& password,
                    const std::string& colour = "Blue") {
    const int id = c.login(user, password);
    if (id <= 0) return 0;
    std::vector<std::string> r = c.request({"JOINVARS", "yard", "chair", colour, "female"});
    if (r.size() < 2 || r[1] != "0") return 0;
    r = c.request({"JOIN"});
    return r.size() >= 2 && r[1] == "0" ? id : 0;
}

// Rollway's scripts, the user logged in at the server and in the yard.
// [joined] is true once the session's join (sent when the chair is
// placed) is answered: the server passes chat lines to the world's members
// only.
inline std::string onlineYard(const std::string& user, const std::string& password, const std::string& variables) {
    return "set s [/sys/servers/file2.manglepath home:apps/rollway/scripts]\n"
           "source $s/startup.tcl\n"
           "source $s/session.tcl\n"
           "set ::joins 0\n"
           "rename net::join net::join_shipped\n"
           "proc net::join {} {incr ::joins; net::join_shipped}\n"
           "proc joined {} {expr {$::joins > 0 && \"JOIN\" ni $::net::unwaited}}\n"
           "lassign $argv server " + variables + "\n"
           "rollway::go_online $server " + user + " " + password + "\n"
           "rollway::start_world yard\n"
           "rollway::join_network yard\n";
}

// The end of such a script: runs the world with the heartbeat procedure
// "beat" until it stops, leaves the server and ends the shell.
inline std::string runYardAndLeave() {
    return "/observer.setheartbeatfunc beat\n"
           "/observer.start\n"
           "rollway::leave_network\n"
           "rollway::end_world yard\n"
           "rollway::go_offline\n"
           "exit 0\n";
}

// Starts the staged engine shell on the script with the arguments, its
// output going to the file log; its process id (0 when it did not start).
inline pid_t startWorld(const std::string& script, const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$LOG\" 2>&1",
                                     std::string(getenv("HX_STAGE_BIN")) + "/hxsh", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t pid = 0;
    return ntest::runProcess(argv, {{"LOG", log}}, "", &pid) == 0 ? pid : 0;
}

#endif
