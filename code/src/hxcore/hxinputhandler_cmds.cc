// Script interface of hxinputhandler: no commands of its own.

#include "hxcore/hxinputhandler.h"
#include "kernel/nkernelserver.h"

bool n_hxinputhandler_init(nClass* cl, nKernelServer* ks) {
    hxInputHandler::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}

void* n_hxinputhandler_new() { return n_new_object<hxInputHandler>(); }
