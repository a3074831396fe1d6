// Script interface of ewdataserver: hxdata's commands only.

#include "echowalk/ewdataserver.h"
#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

bool n_ewdataserver_init(nClass* cl, nKernelServer* ks) {
    ewDataServer::kernelServer = ks;
    ks->AddClass("hxdata", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}

void n_ewdataserver_fini() {}

void* n_ewdataserver_new() { return n_new_object<ewDataServer>(); }
