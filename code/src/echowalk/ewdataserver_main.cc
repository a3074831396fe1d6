#include "echowalk/ewdataserver.h"

nKernelServer* ewDataServer::kernelServer = nullptr;

ewDataServer::ewDataServer() { uploadEnabled = true; }
ewDataServer::~ewDataServer() = default;
void ewDataServer::startLog(std::string) {}
int ewDataServer::uploadFiles() { return hxDataServer::uploadFiles("echoWalk"); }
void ewDataServer::step(float, float, float, float, float) {}
void ewDataServer::trial_start(int) {}
void ewDataServer::trial_alligned(float, float, float, float) {}
std::string ewDataServer::trial_end(float) { return std::string(); }
void ewDataServer::trigger() {}
