// A test package in the one-class form (n_init, n_fini, n_create, n_version).

#include "kernel/nkernelserver.h"

class nTestSingle : public nRoot {
public:
    int hits = 0;
};

namespace {
void hit(void* o, nCmd* c) { c->Out()->SetI(++n_self<nTestSingle>(o)->hits); }
}  // namespace

extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("i_hit_v", N_FOURCC('H', 'I', 'T', '_'), hit);
    cl->EndCmds();
    return true;
}
extern "C" void n_fini() {}
extern "C" void* n_create() { return n_new_object<nTestSingle>(); }
extern "C" const char* n_version() { return "ntestsingle 1.0"; }
