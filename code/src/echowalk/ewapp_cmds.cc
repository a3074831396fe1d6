// Script interface of ewapp.

#include "echowalk/ewapp.h"
#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

namespace {
void c_initavatars(void* o, nCmd* c) { n_self<ewApp>(o)->initAvatars(c->In()->GetStr()); }
}  // namespace

bool n_ewapp_init(nClass* cl, nKernelServer* ks) {
    ewApp::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The signature names the result, the command and its arguments: v for no result, s for the
    // one string that c_initavatars passes on as the role name.
    cl->AddCmd("v_initavatars_s", N_FOURCC('I', 'A', 'V', 'T'), c_initavatars);
    cl->EndCmds();
    return true;
}

void n_ewapp_fini() {}

void* n_ewapp_new() { return n_new_object<ewApp>(); }
