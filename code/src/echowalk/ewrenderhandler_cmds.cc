// Script interface of ewrenderhandler.

#include "echowalk/ewpkg.h"
#include "echowalk/ewrenderhandler.h"
#include "kernel/nkernelserver.h"

namespace {
void c_setscene(void* o, nCmd* c) { n_self<ewRenderHandler>(o)->setScene(c->In()->GetStr()); }
void c_resetscene(void* o, nCmd*) { n_self<ewRenderHandler>(o)->resetScene(); }
}  // namespace

bool n_ewrenderhandler_init(nClass* cl, nKernelServer* ks) {
    ewRenderHandler::kernelServer = ks;
    ks->AddClass("hxrenderhandler", cl);
    cl->BeginCmds();
    // The prototype names result, command and arguments: nothing comes back and one string goes
    // in, which is what c_setscene reads. setScene adds a missing camera to an existing n3dnode
    // scene before it hands the path on.
    cl->AddCmd("v_setscene_s", N_FOURCC('S', 'S', 'C', 'N'), c_setscene);
    cl->AddCmd("v_resetscene_v", N_FOURCC('R', 'S', 'C', 'N'), c_resetscene);
    cl->EndCmds();
    return true;
}

void n_ewrenderhandler_fini() {}

void* n_ewrenderhandler_new() { return n_new_object<ewRenderHandler>(); }
