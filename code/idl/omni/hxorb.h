#ifndef HX_ORB_H
#define HX_ORB_H
// hxOrb ("hxorb", normally at "/sys/servers/orb"): the program's ORB as an
// object of the engine's name tree, over nOrb (platform/orb).  The program
// registers the class itself (hxOrbRegister) before it makes the object.
// Script commands: runorb (starts the ORB with the default settings),
// getstatus, getinitialized ("true"/"false"), geterror,
// connecttonameservice.
//
// ewKernelScene: the engine's name tree as the scene of synchronised nodes
// (n3dnode objects, made when missing).

#include <string>
#include <vector>

#include "ewsynched.h"
#include "kernel/nroot.h"
#include "norb.h"

class nKernelServer;

class hxOrb : public nRoot {
public:
    hxOrb();
    ~hxOrb() override;

    void setSettings(const nOrbSettings& s) { orb.setSettings(s); }
    void setArgs(const std::vector<std::string>& args) { orb.setArgs(args); }
    bool runOrb() { return orb.runOrb(); }
    bool isInitialized() const { return orb.isInitialized(); }
    bool waitInitialized(double seconds) { return orb.waitInitialized(seconds); }
    std::string getStartError() const { return orb.getStartError(); }
    PortableServer::POA_ptr getBidirPOA() { return orb.getBidirPOA(); }
    // The name service's root context, narrowed to the extended interface
    // (to_name, resolve_str).  CORBA system exceptions pass on; a name
    // service that is not a naming context gives nil.
    CosNaming::NamingContextExt_ptr getRootNamingContext();
    void shutdown(bool wait) { orb.shutdown(wait); }

    // What a launcher asks while it waits for the ORB (the script commands
    // "runorb", "getstatus", "getinitialized", "geterror",
    // "connecttonameservice"):
    // "error" once the start failed, "initialized" once the ORB is ready,
    // else "starting".
    std::string getStatus() const;
    // The name of the last failure: "TRANSIENT_ConnectFailed" when the name
    // service could not be reached, else the start's error ("" for none).
    std::string getError() const;
    // Reaches the name service once; false (kept for getError) when that
    // fails.
    bool connectToNameService();

private:
    nOrb orb;
    std::string lastError;
};

// Registers the class "hxorb" with the kernel.
void hxOrbRegister(nKernelServer* kernel);

class ewKernelScene : public ewSyncScene {
public:
    explicit ewKernelScene(nKernelServer* k) : kernel(k) {}
    bool makeNode(const std::string& path) override;
    bool getMatrix(const std::string& path, float m[16]) override;
    bool setMatrix(const std::string& path, const float m[16]) override;
    bool setX(const std::string& path, float x) override;

private:
    nKernelServer* kernel;
};

#endif
