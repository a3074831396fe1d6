// ewClient: the hub client (see ewclient.h).

#include "echowalk/ewclient.h"

#include "echowalk/ewapp.h"
#include "kernel/nkernelserver.h"
#include "script/nscriptserver.h"

nKernelServer* ewClient::kernelServer = nullptr;

ewClient::ewClient()
    : refApp("/sys/ew/app"), refVoice("/sys/servers/hawkvoice"), refScript("/sys/servers/script") {}

ewClient::~ewClient() = default;

void ewClient::update() {}
void ewClient::renderRemoteObjects() {}
void ewClient::initRole() {}
void ewClient::resetConnection() {}
void ewClient::setUserName(std::string name) { userName = name; }
std::string ewClient::getUserName() { return userName; }
void ewClient::setPassword(std::string p) { password = p; }
void ewClient::handleServerHubMessage(std::string) {}
void ewClient::pollServerHubSock() {}
void ewClient::pollPeerSock() {}
void ewClient::login() {}
void ewClient::requestLogin() { loginRequested = true; }
void ewClient::disconnect() {}
void ewClient::requestIds() {}
std::string ewClient::getError() { return error; }
void ewClient::connectToServerHub() {}
void ewClient::connectToPartner() {}
bool ewClient::runTclCmdOnPartner(std::string) { return false; }
bool ewClient::isPaired() { return state.load() == Paired; }
int ewClient::registerLocalObject(std::string) { return -1; }
void ewClient::processRegistrationRequest(int, std::string) {}
void ewClient::deleteRemoteObject(int) {}
int ewClient::getLocalObjectId(std::string) { return -1; }
std::string ewClient::getRemoteObjectPath(int) { return std::string(); }
void ewClient::sendPositions() {}
void ewClient::sendVoice() {}
void ewClient::foundPartner() {}
void ewClient::partnerLeft() {}
void ewClient::doKeepalive() {}
