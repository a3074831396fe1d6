// hubserver: the Echowalk hub (see hubserver.h).

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "hubserver.h"
#include "serverrun.h"

namespace {

void usage(FILE* to) {
    fprintf(to,
            "usage: hubserver [options]\n"
            "       hubserver --accounts FILE --add-account NAME   (the password is read from standard input)\n"
            "  --address ADDR        IPv4 address to serve on (127.0.0.1; 0.0.0.0 for every interface)\n"
            "  --port N              TCP and UDP port (1127; 0 picks a free one)\n"
            "  --accounts FILE       the accounts file (hubserver.accounts)\n"
            "  --port-file FILE      write the port there once serving\n"
            "  --silence S           seconds without a word before a session is closed (150)\n"
            "  --login-failures N    failed logins per name or host ...\n"
            "  --login-window S      ... within S seconds before logins are refused (5, 60)\n"
            "  --quiet               no log lines\n");
}

bool number(const char* text, double& out) {
    char* end = nullptr;
    out = strtod(text, &end);
    return end && *end == '\0' && end != text;
}

// Adds an account; the password is the first line of standard input.
int addAccount(const std::string& file, const std::string& name) {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!hubServer::isLineWord(name) || !hubServer::isLineWord(password)) {
        fprintf(stderr, "hubserver: names and passwords are 1 to 128 characters without blanks\n");
        return 2;
    }
    simAccounts accounts;
    std::string why;
    if (!accounts.load(file, why) || !accounts.create(name, password, why)) {
        fprintf(stderr, "hubserver: %s\n", why.c_str());
        return 1;
    }
    printf("account %s added to %s\n", name.c_str(), file.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    hubOptions o;
    std::string addName;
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
        else if (a == "--port-file")
            o.portFile = v;
        else if (a == "--add-account")
            addName = v;
        else if (a == "--port" && isNumber && d >= 0 && d <= 65535)
            o.port = (int)d;
        else if (a == "--silence" && isNumber && d > 0)
            o.silence = d;
        else if (a == "--login-failures" && isNumber && d >= 1)
            o.loginFailures = (int)d;
        else if (a == "--login-window" && isNumber && d >= 0)
            o.loginWindow = d;
        else {
            fprintf(stderr, "hubserver: bad option %s %s\n", a.c_str(), v);
            usage(stderr);
            return 2;
        }
    }
    if (!addName.empty()) return addAccount(o.accountsFile, addName);
    hubServer server(o);
    return serverRun<hubServer>::run(server, "hubserver");
}
