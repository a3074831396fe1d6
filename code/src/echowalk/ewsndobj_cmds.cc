// Script interfaces of ewsndobj and ewsndobjloader.

#include "echowalk/ewpkg.h"
#include "echowalk/ewsndobj.h"
#include "echowalk/ewsndobjloader.h"
#include "kernel/nkernelserver.h"

namespace {
void c_xxx(void*, nCmd*) {}

ewSndObjLoader* loader(void* o) { return n_self<ewSndObjLoader>(o); }
// Scripts load with browse false, so the object lands under the placement path with the placement
// context. The result is its full path, or an empty string when the load was refused.
void c_load(void* o, nCmd* c) { c->Out()->SetS(loader(o)->load(c->In()->GetStr(), false)); }
// Only the wanted row changes here; objects move when the loader's render() next runs.
void c_nextrow(void* o, nCmd*) { loader(o)->nextRow(); }
void c_prevrow(void* o, nCmd*) { loader(o)->prevRow(); }
void c_makepickable(void* o, nCmd* c) { loader(o)->makePickable(c->In()->GetStr()); }
}  // namespace

bool n_ewsndobj_init(nClass* cl, nKernelServer* ks) {
    ewSndObj::kernelServer = ks;
    ks->AddClass("n3dnode", cl);
    cl->BeginCmds();
    cl->AddCmd("v_xxx_v", N_FOURCC('X', 'X', 'X', 'X'), c_xxx);
    cl->EndCmds();
    return true;
}

void n_ewsndobj_fini() {}

void* n_ewsndobj_new() { return n_new_object<ewSndObj>(); }

bool n_ewsndobjloader_init(nClass* cl, nKernelServer* ks) {
    ewSndObjLoader::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // Prefix and suffix must match what c_load does with its arguments: it reads one string and
    // sets one string as the result.
    cl->AddCmd("s_load_s", N_FOURCC('L', 'O', 'A', 'D'), c_load);
    cl->AddCmd("v_nextrow_v", N_FOURCC('N', 'X', 'T', 'R'), c_nextrow);
    cl->AddCmd("v_prevrow_v", N_FOURCC('P', 'R', 'V', 'R'), c_prevrow);
    cl->AddCmd("v_makepickable_s", N_FOURCC('M', 'P', 'I', 'K'), c_makepickable);
    cl->EndCmds();
    return true;
}

void n_ewsndobjloader_fini() {}

void* n_ewsndobjloader_new() { return n_new_object<ewSndObjLoader>(); }
