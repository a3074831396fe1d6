// Helper program for the platform tests.
//   hxos_probe args FILE ARG...      writes the ARGs, each ended by a NUL byte,
//                                    to FILE (through FILE.part and rename)
//   hxos_probe exit N                exits with status N
//   hxos_probe signal                ends itself with SIGTERM
//   hxos_probe lock DIR NAME READY   takes the instance lock NAME in DIR,
//                                    creates READY and waits (at most 60 s)
//                                    to be ended; exit 3 when the lock is held
// Started under the name "xdg-open" it writes its arguments to the file
// named by HX_PROBE_OUT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/nos.h"

static int writeArgs(const std::string& file, int first, int argc, char** argv) {
    std::string part = file + ".part";
    FILE* f = fopen(part.c_str(), "wb");
    if (!f) return 2;
    for (int i = first; i < argc; ++i) fwrite(argv[i], 1, strlen(argv[i]) + 1, f);
    if (fclose(f) != 0) return 2;
    return rename(part.c_str(), file.c_str()) == 0 ? 0 : 2;
}

int main(int argc, char** argv) {
    std::string self = argv[0];
    size_t slash = self.rfind('/');
    if (slash != std::string::npos) self = self.substr(slash + 1);
    if (self == "xdg-open") {
        const char* out = getenv("HX_PROBE_OUT");
        return out ? writeArgs(out, 1, argc, argv) : 2;
    }
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "args" && argc >= 3) return writeArgs(argv[2], 3, argc, argv);
    if (mode == "exit" && argc == 3) return atoi(argv[2]);
    if (mode == "signal") {
        raise(SIGTERM);
        return 0;
    }
    if (mode == "lock" && argc == 5) {
        nInstanceLock lock(argv[3], argv[2]);
        if (!lock.TryLock()) return 3;
        FILE* f = fopen(argv[4], "w");
        if (!f) return 2;
        fclose(f);
        for (int i = 0; i < 600; ++i) usleep(100000);
        return 0;
    }
    return 2;
}
