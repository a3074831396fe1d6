/*
 * Sets the null graphics server up as a kernel class whose instances record calls from
 * construction on.
 */
#include "gfx/nnullgfxserver.h"

#include "kernel/nkernelserver.h"

nKernelServer* nNullGfxServer::kernelServer = nullptr;

nNullGfxServer::nNullGfxServer() { SetRecording(true); }

bool n_nullgfxserver_init(nClass* cl, nKernelServer* ks) {
    nNullGfxServer::kernelServer = ks;
    ks->AddClass("ngfxserver", cl);
    // The command list stays empty because this class adds no script commands of its own.
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}

void* n_nullgfxserver_new() { return n_new_object<nNullGfxServer>(); }
