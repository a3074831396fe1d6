#ifndef EWL_CLIENT_H
#define EWL_CLIENT_H
// ewLauncherClient ("ewlauncherclient", superclass "ewclient", made at
// "/sys/ew/client" by the launcher's start-up): the hub client with the
// commands the launcher logs in through.  The launcher program registers
// the class (ewLauncherClientRegister); the engine shell does not know it,
// so a world started there runs without a hub unless a script makes a plain
// "ewclient".
//
// Script commands, besides those of ewclient:
//   logintoserverhub      "true" when the hub answers at the hub address
//                         (a connection within 3 s), else "false"
//   loginp2p ADDRESS      the hub at ADDRESS ("host" or "host:port", port
//                         1127 by default), then loginuser
//   loginuser             logs in now, on the calling thread, and waits at
//                         most 10 s for the hub's answers to the login and
//                         to the id and teacher requests: "true", or
//                         "false" with geterror telling why
//                         ("InvalidPassword", "NoSuchUser",
//                         "UserAlreadyLoggedIn", "Timeout", ...).  The rest
//                         of the pairing goes on in the world's ticks.
//   gettype               "teacher" or "student" once the hub has said,
//                         else ""
//   setsynchedobjectupdateperiod SECONDS   kept; positions go every 10 ticks
//
// Threads: the login commands run on the main thread before the world's
// main loop starts its ticks (the launcher calls them before the world).

#include "echowalk/ewclient.h"

class nKernelServer;

class ewLauncherClient : public ewClient {
public:
    virtual bool loginToServerHub();
    virtual bool loginP2P(std::string address);
    virtual bool loginUser();
    virtual std::string getType();
    void setSynchedObjectUpdatePeriod(float seconds) { updatePeriod = seconds; }
    float getSynchedObjectUpdatePeriod() const { return updatePeriod; }

private:
    float updatePeriod = 0.1f;
};

// Registers "ewlauncherclient" (and loads the echowalk package for its
// superclass).
void ewLauncherClientRegister(nKernelServer* kernel);

#endif
