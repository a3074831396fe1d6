// A one-class test package that links the several-class test package: the
// kernel must use this library's own entry points, not those it links.

#include "kernel/nkernelserver.h"

extern "C" int ntestpkg_destroyed();

class nTestLinked : public nRoot {};

namespace {
void peer(void*, nCmd* c) { c->Out()->SetI(ntestpkg_destroyed() >= 0 ? 1 : 0); }
}  // namespace

extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("i_peer_v", N_FOURCC('P', 'E', 'E', 'R'), peer);
    cl->EndCmds();
    return true;
}
extern "C" void n_fini() {}
extern "C" void* n_create() { return n_new_object<nTestLinked>(); }
extern "C" const char* n_version() { return "ntestlinked 1.0"; }
