// hxsh: the engine shell.
//
//   hxsh [--home DIR] SCRIPT.tcl [ARGS...]
//   hxsh [--home DIR]                       (reads script lines from stdin)
//
// Makes the kernel, the Tcl script server at "/sys/servers/script" and the
// standard assigns under the home folder, then runs the script.  The exit
// status is the script's "exit" code, 1 when the script fails, else 0.
// The script sees its arguments in argv/argc and its own path in argv0.
// SIGINT, SIGTERM or SIGHUP while a main loop runs end the loop as Esc
// does (os/nendsignal.h) and the script goes on to its end; a shell that
// would end with 0 then ends with 128 + the signal's number.  Outside a
// main loop they end the shell at once, as they always did.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <tcl.h>

#include "file/nfileserver2.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "script/ntclserver.h"

#ifndef HX_DEFAULT_HOME
#define HX_DEFAULT_HOME ""
#endif

namespace {

bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute(const std::string& p) {
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf)) return buf;
    return p;
}

std::string defaultHome() {
    const char* env = getenv("HX_HOME");
    if (env && *env) return env;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) {
        buf[n] = '\0';
        std::string exe(buf);
        std::string rel = exe.substr(0, exe.rfind('/')) + "/../home";
        if (isDir(rel)) return absolute(rel);
    }
    return HX_DEFAULT_HOME;
}

void usage(FILE* to) { fprintf(to, "usage: hxsh [--home DIR] [SCRIPT.tcl [ARGS...]]\n"); }

}  // namespace

int main(int argc, char** argv) {
    std::string home;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            home = argv[++i];
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else {
            break;
        }
    }
    std::string script = (i < argc) ? argv[i++] : std::string();
    std::vector<std::string> args(argv + i, argv + argc);

    // Never let SDL pick a text-terminal driver.
    setenv("SDL_VIDEODRIVER", (getenv("DISPLAY") && *getenv("DISPLAY")) ? "x11" : "dummy", 0);

    if (home.empty()) home = defaultHome();
    if (home.empty() || !isDir(home)) {
        fprintf(stderr, "hxsh: home folder '%s' not found\n", home.c_str());
        return 2;
    }
    home = absolute(home);

    int status = 0;
    {
        nKernelServer kernel;
        kernel.GetFileServer()->SetHomeAssigns(home);
        nTclServer* tcl = static_cast<nTclServer*>(kernel.New("ntclserver", "/sys/servers/script", "nroot"));
        Tcl_Interp* interp = tcl->GetInterp();

        Tcl_Obj* argvList = Tcl_NewListObj(0, nullptr);
        for (const auto& a : args) Tcl_ListObjAppendElement(interp, argvList, Tcl_NewStringObj(a.c_str(), -1));
        Tcl_SetVar2Ex(interp, "argv", nullptr, argvList, TCL_GLOBAL_ONLY);
        Tcl_SetVar2Ex(interp, "argc", nullptr, Tcl_NewIntObj((int)args.size()), TCL_GLOBAL_ONLY);
        Tcl_SetVar2Ex(interp, "argv0", nullptr, Tcl_NewStringObj(script.empty() ? "hxsh" : script.c_str(), -1),
                      TCL_GLOBAL_ONLY);

        // A failing line reports and the shell goes on deciding the status.
        tcl->SetFailOnError(false);
        if (!script.empty()) {
            const char* result = nullptr;
            bool ok = tcl->RunScript(script.c_str(), result);
            if (tcl->IsQuitRequested()) status = tcl->GetExitCode();
            else if (!ok) status = 1;
        } else {
            std::string pending, line;
            bool tty = isatty(0);
            if (tty) fputs("> ", stdout), fflush(stdout);
            while (!tcl->IsQuitRequested() && std::getline(std::cin, line)) {
                pending += line + "\n";
                if (!Tcl_CommandComplete(pending.c_str())) continue;
                std::string result;
                if (tcl->Run(pending, result) && !result.empty()) printf("%s\n", result.c_str());
                pending.clear();
                tcl->Trigger();
                if (tty && !tcl->IsQuitRequested()) fputs("> ", stdout), fflush(stdout);
            }
            if (tcl->IsQuitRequested()) status = tcl->GetExitCode();
        }
        fflush(stdout);
    }
    return status == 0 ? nEndSignalExitStatus(0) : status;
}
