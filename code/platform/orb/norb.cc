/*
 * Runs one ORB on its own thread and hands out references to it. runOrb turns settings and
 * arguments into a command line and starts threadMain, which initialises the ORB, creates the
 * POAs, publishes them under the mutex and then blocks in run(). startDone means the start has
 * ended, well or badly, while initialized means it succeeded; waitInitialized and shutdown both
 * wait on the first. Settings and arguments must be set before runOrb, and an object can be
 * started only once.
 */
#include "norb.h"

#include <arpa/inet.h>
#include <omniORB4/BiDirPolicy.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// True when host, as the ORB would take it, means every interface: empty,
// or the IPv4 or IPv6 wildcard address in any of its spellings.
bool isWildcardHost(const std::string& host) {
    if (host.empty()) return true;
    std::string h = host;
    // Strips the brackets of an IPv6 host, so "[::]" is tested as "::".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    in_addr v4;
    if (inet_aton(h.c_str(), &v4) && v4.s_addr == htonl(INADDR_ANY)) return true;
    in6_addr v6;
    if (inet_pton(AF_INET6, h.c_str(), &v6) != 1) return false;
    // "::", and the IPv4 wildcard mapped into IPv6 ("::ffff:0.0.0.0").
    if (IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    // A mapped address keeps its IPv4 part in the last four bytes; all four at zero mean the IPv4
    // wildcard.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 0 && v6.s6_addr[13] == 0 && v6.s6_addr[14] == 0 &&
           v6.s6_addr[15] == 0;
}

}  // namespace

bool nOrbSettings::endPointIsSafe(std::string* error) const {
    const std::string prefix = "giop:tcp:";
    if (endPoint.compare(0, prefix.size(), prefix) != 0) {
        if (error) *error = "the end point must be giop:tcp:HOST:[PORT]: " + endPoint;
        return false;
    }
    std::string rest = endPoint.substr(prefix.size());
    // Searches from the end because an IPv6 host has colons of its own: "[::1]:5000" splits into
    // "[::1]" and "5000".
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        if (error) *error = "the end point has no port part: " + endPoint;
        return false;
    }
    std::string host = rest.substr(0, colon);
    if (!allInterfaces && isWildcardHost(host)) {
        if (error)
            *error = (host.empty() ? "the end point names no host" : "the end point's host is the wildcard address") +
                     std::string(", which would listen on every interface (set all-interfaces to allow it): ") +
                     endPoint;
        return false;
    }
    for (char c : rest.substr(colon + 1)) {
        if (c < '0' || c > '9') {
            if (error) *error = "the end point's port is not a number: " + endPoint;
            return false;
        }
    }
    return true;
}

nOrb::nOrb() = default;

// The thread must be joined before its std::thread member is destroyed, or the program would be
// terminated.
nOrb::~nOrb() { shutdown(true); }

void nOrb::setSettings(const nOrbSettings& s) {
    std::lock_guard<std::mutex> l(mutex);
    settings = s;
}

void nOrb::setArgs(const std::vector<std::string>& a) {
    std::lock_guard<std::mutex> l(mutex);
    args = a;
}

std::vector<std::string> nOrb::buildArgv() const {
    std::lock_guard<std::mutex> l(mutex);
    // The first entry stands where a command line has the program name.
    std::vector<std::string> argv = {"orb"};
    // The settings replace what the arguments say of the same things.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        // Takes names and values two at a time; a last name without a value is left out. With
        // traceLevel at -1 in the settings, the pair "traceLevel", "20" becomes "-ORBtraceLevel",
        // "20".
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        // Drops only the reference for NameService, whose prefix is 12 characters long; initial
        // references for other services pass through.
        if (name == "InitRef" && value.compare(0, 12, "NameService=") == 0) continue;
        // Dropped whatever its value, so the ORB gets no end point that has not gone through the
        // check below.
        if (name == "endPoint") continue;
        if (name == "traceLevel" && settings.traceLevel >= 0) continue;
        if (name == "dumpConfiguration" && settings.dumpConfiguration >= 0) continue;
        argv.push_back("-ORB" + name);
        argv.push_back(value);
    }
    argv.push_back("-ORBInitRef");
    argv.push_back("NameService=" + settings.nameService);
    nOrbSettings defaults;
    argv.push_back("-ORBendPoint");
    // A refused end point is replaced by the loopback default from a fresh settings object; runOrb
    // reports the reason.
    argv.push_back(settings.endPointIsSafe() ? settings.endPoint : defaults.endPoint);
    if (settings.traceLevel >= 0) {
        argv.push_back("-ORBtraceLevel");
        argv.push_back(std::to_string(settings.traceLevel));
    }
    if (settings.dumpConfiguration >= 0) {
        argv.push_back("-ORBdumpConfiguration");
        argv.push_back(settings.dumpConfiguration ? "1" : "0");
    }
    // Callbacks to a client may come back over the connection it opened.
    argv.push_back("-ORBofferBiDirectionalGIOP");
    argv.push_back("1");
    argv.push_back("-ORBacceptBiDirectionalGIOP");
    argv.push_back("1");
    return argv;
}

bool nOrb::runOrb() {
    // Must come before the lock: buildArgv takes the same mutex, which is not recursive.
    std::vector<std::string> argv = buildArgv();
    std::lock_guard<std::mutex> l(mutex);
    if (started) return false;
    // Never reset, so a second call returns false even after a shutdown or a failed start.
    started = true;
    std::string why;
    if (!settings.endPointIsSafe(&why))
        fprintf(stderr, "nOrb: %s; listening on the loopback interface instead\n", why.c_str());
    thread = std::thread(&nOrb::threadMain, this, std::move(argv));
    return true;
}

void nOrb::threadMain(std::vector<std::string> argvStrings) {
    // The pointers refer into argvStrings, which this function owns and leaves unchanged in number
    // while they are in use. The closing null follows the argv convention and is not counted in
    // argc.
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = (int)argvStrings.size();
    CORBA::ORB_var o;
    try {
        o = CORBA::ORB_init(argc, argv.data(), "omniORB4");
        CORBA::Object_var obj = o->resolve_initial_references("RootPOA");
        PortableServer::POA_var root = PortableServer::POA::_narrow(obj);
        PortableServer::POAManager_var manager = root->the_POAManager();

        CORBA::Any both;
        both <<= BiDirPolicy::BOTH;
        CORBA::PolicyList policies;
        // The first policy lets calls travel both ways over one connection. The second is needed
        // because a new POA has no implicit activation by default, and servant_to_reference would
        // then fail for servants not yet activated.
        policies.length(2);
        policies[0] = o->create_policy(BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE, both);
        policies[1] = root->create_implicit_activation_policy(PortableServer::IMPLICIT_ACTIVATION);
        PortableServer::POA_var bidir = root->create_POA("bidir", manager, policies);
        // The child shares the root's manager, so this one call lets both POAs take requests.
        manager->activate();
        bool run;
        {
            // References and flags change under one lock, so whoever sees startDone also sees the
            // POAs. run is false when shutdown came during the start.
            std::lock_guard<std::mutex> l(mutex);
            orb = CORBA::ORB::_duplicate(o);
            rootPOA = PortableServer::POA::_duplicate(root);
            bidirPOA = PortableServer::POA::_duplicate(bidir);
            initialized = true;
            startDone = true;
            run = !stopped;
        }
        // Waiters are woken before run(), which blocks until the ORB is shut down.
        initializedCond.notify_all();
        if (run) o->run();
        return;
    } catch (const CORBA::SystemException& e) {
        std::lock_guard<std::mutex> l(mutex);
        // Gives texts such as "TRANSIENT COMPLETED_NO". This handler stands first because
        // SystemException derives from Exception.
        startError = std::string(e._name()) + " " + completionName(e.completed());
    } catch (const CORBA::Exception& e) {
        std::lock_guard<std::mutex> l(mutex);
        startError = e._name();
    }
    {
        // Set after a failure too; otherwise shutdown would wait for ever.
        std::lock_guard<std::mutex> l(mutex);
        startDone = true;
    }
    initializedCond.notify_all();
}

bool nOrb::isInitialized() const {
    std::lock_guard<std::mutex> l(mutex);
    return initialized;
}

bool nOrb::waitInitialized(double seconds) {
    std::unique_lock<std::mutex> l(mutex);
    // Wakes on failure as well: the result is then false before the time is up, and getStartError
    // has the reason.
    initializedCond.wait_for(l, std::chrono::duration<double>(seconds), [&] { return startDone; });
    return initialized;
}

std::string nOrb::getStartError() const {
    std::lock_guard<std::mutex> l(mutex);
    return startError;
}

CORBA::ORB_ptr nOrb::getOrb() {
    std::lock_guard<std::mutex> l(mutex);
    // The caller owns the duplicate. It is nil before the start is done and again after shutdown.
    return CORBA::ORB::_duplicate(orb);
}

PortableServer::POA_ptr nOrb::getRootPOA() {
    std::lock_guard<std::mutex> l(mutex);
    return PortableServer::POA::_duplicate(rootPOA);
}

PortableServer::POA_ptr nOrb::getBidirPOA() {
    std::lock_guard<std::mutex> l(mutex);
    return PortableServer::POA::_duplicate(bidirPOA);
}

CosNaming::NamingContext_ptr nOrb::getRootNamingContext() {
    // Works on its own reference, so the mutex is not held while the name service is contacted.
    // The context is resolved anew on each call.
    CORBA::ORB_var o = getOrb();
    if (CORBA::is_nil(o)) throw CORBA::BAD_INV_ORDER(0, CORBA::COMPLETED_NO);
    CORBA::Object_var obj = o->resolve_initial_references("NameService");
    return CosNaming::NamingContext::_narrow(obj);
}

void nOrb::shutdown(bool wait) {
    CORBA::ORB_var o;
    {
        // A start that is still under way finishes first (its ORB is then
        // not run).
        std::unique_lock<std::mutex> l(mutex);
        // Only the first call after a start does the work; a later one returns at once, even if
        // the first is still busy.
        if (!started || stopped) return;
        stopped = true;
        initializedCond.wait(l, [&] { return startDone; });
        o = CORBA::ORB::_duplicate(orb);
    }
    if (!CORBA::is_nil(o)) {
        try {
            // This makes run() return in the ORB's thread. The order matters: shut down, join the
            // thread, and only then destroy the ORB it was using.
            o->shutdown(wait);
        } catch (const CORBA::Exception&) {
        }
    }
    // Joined without the mutex, which threadMain may still need to record an exception. After a
    // failed start the ORB is nil and only this step remains.
    if (thread.joinable()) thread.join();
    if (!CORBA::is_nil(o)) {
        try {
            o->destroy();
        } catch (const CORBA::Exception&) {
        }
    }
    // From here the getters return nil, and getRootNamingContext raises BAD_INV_ORDER.
    std::lock_guard<std::mutex> l(mutex);
    bidirPOA = PortableServer::POA::_nil();
    rootPOA = PortableServer::POA::_nil();
    orb = CORBA::ORB::_nil();
    initialized = false;
}

const char* nOrb::completionName(CORBA::CompletionStatus s) {
    switch (s) {
        case CORBA::COMPLETED_YES:
            return "COMPLETED_YES";
        case CORBA::COMPLETED_NO:
            return "COMPLETED_NO";
        default:
            return "COMPLETED_MAYBE";
    }
}
