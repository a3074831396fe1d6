// rwLandmarkRecords: script commands on the landmark records.

#include "rwnodes/rwlandmarkrecords.h"

#include "kernel/nkernelserver.h"
#include "rwnodes/rwlandmarkinformation.h"

nKernelServer* rwLandmarkRecords::kernelServer = nullptr;

namespace {

// Switching users saves the previous user's file on the way. The answer is false only when the
// name equals the current one and no instance exists; a refused name still gives true, as its
// records live in memory.
void setuser(void*, nCmd* cmd) {
    nKernelServer* ks = rwLandmarkRecords::kernelServer ? rwLandmarkRecords::kernelServer : nKernelServer::ks;
    cmd->Out()->SetB(rwLandmarkInformation::getInstance(ks, cmd->In()->GetS()) != nullptr);
}
// Reads the static name, so it needs no instance and logs no error line.
void getuser(void*, nCmd* cmd) { cmd->Out()->SetS(rwLandmarkInformation::getCurrentUserName()); }
void setworld(void*, nCmd* cmd) {
    std::string world = cmd->In()->GetS();
    // With no user set the world is dropped, and getInstance logs the error line.
    if (rwLandmarkInformation* info = rwLandmarkInformation::getInstance()) info->setCurrentWorld(world);
}
void getworld(void*, nCmd* cmd) {
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance();
    cmd->Out()->SetS(info ? info->getCurrentWorld() : std::string());
}
// 0 stands both for a missing instance and for a world with no listed landmarks.
void getnumlandmarks(void*, nCmd* cmd) {
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance();
    cmd->Out()->SetI(info ? info->getNumLandmarks() : 0);
}
void getnumfound(void*, nCmd* cmd) {
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance();
    cmd->Out()->SetI(info ? info->getNumLandmarksFound() : 0);
}
void getfoundcount(void*, nCmd* cmd) {
    std::string name = cmd->In()->GetS();
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance();
    cmd->Out()->SetI(info ? info->getFoundCount(name) : 0);
}
// True for guest as well, where nothing is written; false without an instance or when the write
// fails.
void save(void*, nCmd* cmd) {
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance();
    cmd->Out()->SetB(info && info->trySaveLandmarkInfo());
}

}  // namespace

// The handlers ignore their object pointer, so any object of this class works on the one shared
// instance. The letter before the first underscore is the result type and must match the Set call
// in the handler: b with SetB, i with SetI, s with SetS.
bool n_rwlandmarkrecords_init(nClass* cl, nKernelServer* ks) {
    rwLandmarkRecords::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("b_setuser_s", N_FOURCC('S', 'U', 'S', 'R'), setuser);
    cl->AddCmd("s_getuser_v", N_FOURCC('G', 'U', 'S', 'R'), getuser);
    cl->AddCmd("v_setworld_s", N_FOURCC('S', 'W', 'L', 'D'), setworld);
    cl->AddCmd("s_getworld_v", N_FOURCC('G', 'W', 'L', 'D'), getworld);
    cl->AddCmd("i_getnumlandmarks_v", N_FOURCC('G', 'N', 'L', 'M'), getnumlandmarks);
    cl->AddCmd("i_getnumfound_v", N_FOURCC('G', 'N', 'L', 'F'), getnumfound);
    cl->AddCmd("i_getfoundcount_s", N_FOURCC('G', 'L', 'F', 'C'), getfoundcount);
    cl->AddCmd("b_save_v", N_FOURCC('S', 'A', 'V', 'E'), save);
    cl->EndCmds();
    return true;
}

void* n_rwlandmarkrecords_new() { return n_new_object<rwLandmarkRecords>(); }
