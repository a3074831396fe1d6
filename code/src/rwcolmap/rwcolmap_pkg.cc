// Package rwcolmap: the class "rwcolmap" (rwColMap) and its script commands.

#include "kernel/nkernelserver.h"
#include "rwcolmap.h"

namespace {

// The handlers in this group share one shape: n_self turns the untyped object pointer into an
// rwColMap, arguments come from cmd->In(), results go to cmd->Out(), and the work itself stays in
// the class.
void n_loadmap(void* o, nCmd* cmd) { n_self<rwColMap>(o)->loadColMap(cmd->In()->GetS()); }
void n_deletemap(void* o, nCmd*) { n_self<rwColMap>(o)->deleteColMap(); }
void n_takeunsavededits(void* o, nCmd* cmd) { cmd->Out()->SetS(n_self<rwColMap>(o)->takeUnsavedEdits()); }
void n_setskill(void* o, nCmd* cmd) { n_self<rwColMap>(o)->setSkill(cmd->In()->GetI()); }
void n_getskill(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<rwColMap>(o)->getSkill()); }
void n_setcenter(void* o, nCmd* cmd) { n_self<rwColMap>(o)->setCenter(cmd->In()->GetF()); }
void n_getcenter(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<rwColMap>(o)->getCenter()); }
void n_toggleenable(void* o, nCmd*) { n_self<rwColMap>(o)->toggleEnable(); }
void n_setenable(void* o, nCmd* cmd) { n_self<rwColMap>(o)->setEnable(cmd->In()->GetB()); }
void n_togglevisual(void* o, nCmd*) { n_self<rwColMap>(o)->toggleVisualize(); }
void n_setvisual(void* o, nCmd* cmd) { n_self<rwColMap>(o)->setVisualize(cmd->In()->GetB()); }

// The kernel server pointer is stored in the class first, then the commands are added between
// BeginCmds and EndCmds.
bool n_colmap_init(nClass* cl, nKernelServer* ks) {
    rwColMap::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The letter before the name is the result type and the one after it the argument type: v for
    // none, s string, i integer, f float, b boolean. They must agree with the Get and Set calls in
    // the handler, because the compiler can't check a string against them. Each command also has
    // its own four-character code.
    cl->AddCmd("v_loadmap_s", N_FOURCC('L', 'O', 'A', 'D'), n_loadmap);
    cl->AddCmd("v_deletemap_v", N_FOURCC('D', 'E', 'L', 'M'), n_deletemap);
    cl->AddCmd("s_takeunsavededits_v", N_FOURCC('T', 'U', 'S', 'E'), n_takeunsavededits);
    cl->AddCmd("v_setskill_i", N_FOURCC('S', 'S', 'K', 'L'), n_setskill);
    cl->AddCmd("i_getskill_v", N_FOURCC('G', 'S', 'K', 'L'), n_getskill);
    cl->AddCmd("v_setcenter_f", N_FOURCC('S', 'C', 'T', 'R'), n_setcenter);
    cl->AddCmd("f_getcenter_v", N_FOURCC('G', 'C', 'T', 'R'), n_getcenter);
    cl->AddCmd("v_toggleenable_v", N_FOURCC('T', 'E', 'B', 'L'), n_toggleenable);
    cl->AddCmd("v_setenable_b", N_FOURCC('S', 'E', 'B', 'L'), n_setenable);
    cl->AddCmd("v_togglevisual_v", N_FOURCC('T', 'V', 'I', 'S'), n_togglevisual);
    cl->AddCmd("v_setvisual_b", N_FOURCC('S', 'V', 'I', 'S'), n_setvisual);
    cl->EndCmds();
    return true;
}

// Returns the object as void*, the same untyped form in which the handlers take it.
void* n_colmap_new() { return n_new_object<rwColMap>(); }

}  // namespace

// C linkage keeps the function name unmangled.
extern "C" void n_addmodules(nKernelServer* ks) { ks->AddModule("rwcolmap", n_colmap_init, nullptr, n_colmap_new); }

extern "C" void n_remmodules(nKernelServer*) {}
