// Script interface of ewinputhandler.

#include "echowalk/ewinputhandler.h"
#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

namespace {
void c_setcamfree(void* o, nCmd* c) { n_self<ewInputHandler>(o)->setCameraFree(c->In()->GetB()); }
void c_setcamheight(void* o, nCmd* c) { n_self<ewInputHandler>(o)->setCameraHeight(c->In()->GetF()); }
}  // namespace

bool n_ewinputhandler_init(nClass* cl, nKernelServer* ks) {
    ewInputHandler::kernelServer = ks;
    ks->AddClass("hxinputhandler", cl);
    cl->BeginCmds();
    // The string gives result, name and arguments, so v_setcamfree_b returns nothing and takes one
    // boolean. It must agree with what the wrapper reads, here a single GetB; a changed argument
    // means changing both, and likewise for setcamheight with its one float.
    cl->AddCmd("v_setcamfree_b", N_FOURCC('S', 'C', 'A', 'F'), c_setcamfree);
    cl->AddCmd("v_setcamheight_f", N_FOURCC('S', 'C', 'H', 'T'), c_setcamheight);
    cl->EndCmds();
    return true;
}

void n_ewinputhandler_fini() {}

void* n_ewinputhandler_new() { return n_new_object<ewInputHandler>(); }
