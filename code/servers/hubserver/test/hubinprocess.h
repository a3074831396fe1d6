#ifndef HUB_INPROCESS_H
#define HUB_INPROCESS_H
// For tests that run the Echowalk hub in their own process (stepped while
// clients wait, or on a thread of the test's): see hubserverfixture.h.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hubserver.h"
#include "hubserverfixture.h"

// A quiet hub in the test's own process on a free port of 127.0.0.1, with
// these accounts (written to accountsFile); null, with the reason, when it
// cannot open.
inline std::unique_ptr<hubServer> openHubInProcess(const std::string& accountsFile,
                                                   const std::vector<std::pair<std::string, std::string>>& users,
                                                   std::string& why) {
    if (!writeHubAccounts(accountsFile, users)) {
        why = "the accounts could not be written to " + accountsFile;
        return nullptr;
    }
    hubOptions o;
    o.port = 0;
    o.accountsFile = accountsFile;
    o.quiet = true;
    auto hub = std::make_unique<hubServer>(o);
    if (!hub->open(why)) return nullptr;
    return hub;
}

#endif
