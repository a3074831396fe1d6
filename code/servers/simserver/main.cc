// simserver: the simulation server of multi-user Rollway (see simserver.h).

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simserver.h"
#include "serverrun.h"

namespace {

void usage(FILE* to) {
    fprintf(to,
            "usage: simserver [options]\n"
            "  --address ADDR        IPv4 address to serve on (127.0.0.1; 0.0.0.0 for every interface)\n"
            "  --port N              TCP and UDP port (3152; 0 picks a free one)\n"
            "  --accounts FILE       the accounts file (simserver.accounts)\n"
            "  --files DIR           where the users' sent files go (simserver-files)\n"
            "  --port-file FILE      write the port there once serving\n"
            "  --max-file-bytes N    largest file a user may send (4194304)\n"
            "  --login-failures N    failed logins per name or host ...\n"
            "  --login-window S      ... within S seconds before logins are refused (5, 60)\n"
            "  --create-limit N      new accounts per host per hour (20)\n"
            "  --resend S            seconds between re-sent poses (1)\n"
            "  --quiet               no log lines\n");
}

bool number(const char* text, double& out) {
    char* end = nullptr;
    out = strtod(text, &end);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    simOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return 2;
        }
        const char* v = argv[++i];
        double d = 0;
        const bool isNumber = number(v, d);
        if (a == "--address")
            o.address = v;
        else if (a == "--accounts")
            o.accountsFile = v;
        else if (a == "--files")
            o.filesDir = v;
        else if (a == "--port-file")
            o.portFile = v;
        else if (a == "--port" && isNumber && d >= 0 && d <= 65535)
            o.port = (int)d;
        else if (a == "--max-file-bytes" && isNumber && d >= 0)
            o.maxFileBytes = (size_t)d;
        else if (a == "--login-failures" && isNumber && d >= 1)
            o.loginFailures = (int)d;
        else if (a == "--login-window" && isNumber && d >= 0)
            o.loginWindow = d;
        else if (a == "--create-limit" && isNumber && d >= 0)
            o.createLimit = (int)d;
        else if (a == "--resend" && isNumber && d > 0)
            o.resendInterval = d;
        else {
            fprintf(stderr, "simserver: bad option %s %s\n", a.c_str(), v);
            usage(stderr);
            return 2;
        }
    }
    simServer server(o);
    return serverRun<simServer>::run(server, "simserver");
}
