// hubserver: the Echowalk hub (see hubserver.h).

#include <cstdio>
#include <iostream>
#include <string>

#include "hubserver.h"

namespace {

// Adds an account; the password is the first line of standard input.
int addAccount(const std::string& file, const std::string& name) {
    std::string password;
    std::getline(std::cin, password);
    // getline strips only the LF, so a CR from CR LF input would stay in the password and
    // isLineWord would refuse it as a control character.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // A blank inside either one could never log in: "login bob pass word" splits into four words,
    // and doLogin takes exactly three.
    if (!hubServer::isLineWord(name) || !hubServer::isLineWord(password)) {
        fprintf(stderr, "hubserver: names and passwords are 1 to 128 characters without blanks\n");
        return 2;
    }
    simAccounts accounts;
    std::string why;
    // The existing accounts are loaded first, so that create can refuse a taken name; whichever
    // step fails leaves its reason in why.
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
    std::vector<serverOption> all = serverOption::common(o);
    const std::vector<serverOption> own = {
        {"add-account", "NAME", "add an account (the password is read from standard input) and stop",
         [&addName](const std::string& v) {
             addName = v;
             return true;
         }},
    };
    // Goes in before the last common option, which stays last; all must not be empty here.
    all.insert(all.end() - 1, own.begin(), own.end());
    int exitCode = 0;
    if (!serverOption::parse(argc, argv, "hubserver",
                             "       hubserver --accounts FILE --add-account NAME   (the password is read from "
                             "standard input)\n",
                             all, exitCode))
        return exitCode;
    // Acts only after parsing, so --accounts counts wherever it stands on the command line, and no
    // server is constructed.
    if (!addName.empty()) return addAccount(o.accountsFile, addName);
    hubServer server(o);
    return server.serve();
}
