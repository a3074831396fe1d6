// ewLink: the partner link (see ewlink.h).

#include "echowalk/ewlink.h"

#include "echowalk/ewclient.h"
#include "echowalk/ewsndobjloader.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"

nKernelServer* ewLink::kernelServer = nullptr;

ewLink::ewLink() : refLoader("/sys/ew/sol"), refClient("/sys/ew/client"), refScript("/sys/servers/script") {}

ewLink::~ewLink() = default;

void ewLink::Initialize() {
    nRoot::Initialize();
    std::string owner = GetFullName();
    refLoader.setowner(owner.c_str());
    refClient.setowner(owner.c_str());
    refScript.setowner(owner.c_str());
}

void ewLink::renderFrame() {}
void ewLink::tick() {}
void ewLink::runCmd(std::string command) {
    std::string result;
    runTclCmd(command.c_str(), result);
}
bool ewLink::runTclCmd(const char*, std::string&) { return false; }
void ewLink::registerRemoteObject(std::string, std::string) {}
void ewLink::sendLoadSndObj(std::string, std::string) {}
void ewLink::sendDeleteSndObj(std::string) {}
void ewLink::loadSndObj(int, std::string) {}
void ewLink::deleteSndObj(int) {}
void ewLink::setSndObjPlaying(int, bool) {}
void ewLink::sendSetSndObjPlaying(std::string, bool) {}
void ewLink::sendStep(int, bool) {}
void ewLink::sendSetTarget(std::string) {}
void ewLink::setTarget(int) {}
