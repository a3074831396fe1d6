#ifndef N_ORB_H
#define N_ORB_H
// nOrb: one CORBA ORB (omniORB 4) for a program, run on a thread of its
// own, with its root POA, a POA for bidirectional calls and the root naming
// context of the name service.
//
//   nOrb orb;
//   orb.setSettings(settings);                  // name service, end point
//   orb.setArgs({"InitRef", "NameService=corbaloc:iiop:127.0.0.1:2809/NameService",
//                "dumpConfiguration", "1", "traceLevel", "20"});
//   orb.runOrb();                               // starts the thread
//   while (!orb.waitInitialized(1.0)) {}        // check once a second
//   PortableServer::POA_var poa = orb.getBidirPOA();
//   CosNaming::NamingContext_var root = orb.getRootNamingContext();
//   ...
//   orb.shutdown(true);                         // waits for calls in progress
//
// The ORB's start-up arguments are pairs of an option name without the
// "-ORB" prefix and its value.  The settings come on top and win: the name
// service reference ("InitRef NameService=<ref>") and the end point the
// ORB listens on.  Both default to the loopback interface: the servants
// answer no peer elsewhere unless the settings say so.  An end point on
// every interface (a blank host or the wildcard address) is refused, and
// the loopback default used, unless the settings' allInterfaces says so.
//
// Threads: runOrb's thread runs ORB_init and then the ORB; incoming calls
// are served by the ORB's own threads.  Every operation here may be called
// from any thread.

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct nOrbSettings {
    // The name service's object reference.
    std::string nameService = "corbaloc:iiop:127.0.0.1:2809/NameService";
    // Where the ORB listens ("giop:tcp:HOST:PORT"; an empty port: any).
    std::string endPoint = "giop:tcp:127.0.0.1:";
    // Trace level and configuration dump of omniORB (its own log on
    // standard error); < 0 keeps what the start-up arguments say.
    int traceLevel = -1;
    int dumpConfiguration = -1;
    // Only when set may the end point listen on every interface (no host,
    // 0.0.0.0, ::): then peers anywhere can reach the servants.
    bool allInterfaces = false;

    // False with the reason when the end point is not "giop:tcp:HOST:[PORT]"
    // or, unless allInterfaces is set, would listen on every interface (no
    // host, or a host that is the wildcard address: 0.0.0.0, ::, ...).
    bool endPointIsSafe(std::string* error = nullptr) const;
};

class nOrb {
public:
    nOrb();
    // Shuts the ORB down (waiting) when it still runs.
    ~nOrb();
    nOrb(const nOrb&) = delete;
    nOrb& operator=(const nOrb&) = delete;

    void setSettings(const nOrbSettings& s);
    const nOrbSettings& getSettings() const { return settings; }
    // Start-up arguments: option names (without "-ORB") and values, in
    // pairs.
    void setArgs(const std::vector<std::string>& args);
    // The command line ORB_init gets ("-ORB<name> value" pairs, then the
    // settings).
    std::vector<std::string> buildArgv() const;

    // Starts the ORB's thread; false when it runs already.
    bool runOrb();
    // True once ORB_init and the POAs are done.
    bool isInitialized() const;
    // Waits up to seconds for the ORB to be initialised (or its start to
    // fail); true when it is.
    bool waitInitialized(double seconds);
    // Why the start-up failed ("" while it did not).
    std::string getStartError() const;

    CORBA::ORB_ptr getOrb();
    PortableServer::POA_ptr getRootPOA();
    // A child POA of the root with the bidirectional policy and implicit
    // activation: servants made here are activated by servant_to_reference.
    PortableServer::POA_ptr getBidirPOA();
    // The name service's root context; raises CORBA system exceptions
    // (TRANSIENT when no name service answers).
    CosNaming::NamingContext_ptr getRootNamingContext();

    // Ends the ORB (wait: until calls in progress are done) and joins its
    // thread.
    void shutdown(bool wait);

    // "TRANSIENT", "COMPLETED_NO": names for the console.
    static const char* completionName(CORBA::CompletionStatus s);

private:
    void threadMain(std::vector<std::string> argv);

    nOrbSettings settings;
    std::vector<std::string> args;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable initializedCond;
    bool initialized = false;
    bool startDone = false;
    bool started = false;
    bool stopped = false;
    std::string startError;
    CORBA::ORB_var orb;
    PortableServer::POA_var rootPOA;
    PortableServer::POA_var bidirPOA;
};

#endif
