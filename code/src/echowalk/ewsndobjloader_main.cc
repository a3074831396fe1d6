#include "echowalk/ewsndobjloader.h"

#include "file/nfileserver2.h"
#include "hxcore/hxcollisionmgr.h"
#include "script/nscriptserver.h"

nKernelServer* ewSndObjLoader::kernelServer = nullptr;

ewSndObjLoader::ewSndObjLoader()
    : refScript("/sys/servers/script"), refFile("/sys/servers/file2"), refCollMgr("/sys/servers/hxcollmgr") {}
ewSndObjLoader::~ewSndObjLoader() = default;
void ewSndObjLoader::Initialize() { nRoot::Initialize(); }
void ewSndObjLoader::setContexts(std::string b, std::string p) {
    browseContext = b;
    placementContext = p;
}
void ewSndObjLoader::setPaths(std::string b, std::string p) {
    browsePath = b;
    placementPath = p;
}
std::string ewSndObjLoader::load(std::string, bool) { return std::string(); }
void ewSndObjLoader::loadBrowseObjects(int, int, int) {}
void ewSndObjLoader::loadBrowseObjects() {}
void ewSndObjLoader::nextRow() {}
void ewSndObjLoader::prevRow() {}
void ewSndObjLoader::render() {}
void ewSndObjLoader::moveAll(float) {}
void ewSndObjLoader::updateGUI() {}
void ewSndObjLoader::makePickable(std::string) {}
bool ewSndObjLoader::isKnownType(const std::string&) { return false; }
void ewSndObjLoader::run(const std::string&) {}
