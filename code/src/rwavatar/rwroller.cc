// Package rwroller: the roller stand-in (class "rwroller").

#include "rwroller.h"

#include "kernel/nkernelserver.h"

// Holds two speeds and two call counters and makes them reachable from scripts. The c_ functions
// each unpack one script command, call the matching method on the object and put any result back
// into the command. rollerInit ties them to their command names, and n_addmodules hands the kernel
// the functions that set up the class and create its objects. kernelServer stays null until
// rollerInit runs.
nKernelServer* rwRoller::kernelServer = nullptr;

bool rwRoller::init() {
    ++initCount;
    return true;
}

// Only counts the call; the speeds stay as last set.
void rwRoller::trigger() { ++triggerCount; }

// Each speed is atomic by itself, not as a pair: a reader can get a new linear speed with the old
// angular one if a script is between its two set calls.
float rwRoller::getLinearVelocity() { return linear.load(); }

float rwRoller::getAngularVelocity() { return angular.load(); }

namespace {

void c_init(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<rwRoller>(o)->init()); }
void c_trigger(void* o, nCmd*) { n_self<rwRoller>(o)->trigger(); }
void c_getlin(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<rwRoller>(o)->getLinearVelocity()); }
void c_getang(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<rwRoller>(o)->getAngularVelocity()); }
void c_setlin(void* o, nCmd* cmd) { n_self<rwRoller>(o)->setLinearVelocity(cmd->In()->GetF()); }
void c_setang(void* o, nCmd* cmd) { n_self<rwRoller>(o)->setAngularVelocity(cmd->In()->GetF()); }
void c_getinitcount(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<rwRoller>(o)->getInitCount()); }
void c_gettriggercount(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<rwRoller>(o)->getTriggerCount()); }

// A command's prefix names its result and its suffix its argument: "f_getlinearvelocity_v" gives a
// float and takes nothing, "v_setlinearvelocity_f" the reverse. Keep these in step with the SetF
// or GetF call in the handler.
bool rollerInit(nClass* cl, nKernelServer* ks) {
    rwRoller::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("b_init_v", N_FOURCC('I', 'N', 'I', 'T'), c_init);
    cl->AddCmd("v_trigger_v", N_FOURCC('T', 'R', 'I', 'G'), c_trigger);
    cl->AddCmd("f_getlinearvelocity_v", N_FOURCC('G', 'L', 'V', 'L'), c_getlin);
    cl->AddCmd("f_getangularvelocity_v", N_FOURCC('G', 'A', 'V', 'L'), c_getang);
    cl->AddCmd("v_setlinearvelocity_f", N_FOURCC('S', 'L', 'V', 'L'), c_setlin);
    cl->AddCmd("v_setangularvelocity_f", N_FOURCC('S', 'A', 'V', 'L'), c_setang);
    cl->AddCmd("i_getinitcount_v", N_FOURCC('G', 'I', 'N', 'C'), c_getinitcount);
    cl->AddCmd("i_gettriggercount_v", N_FOURCC('G', 'T', 'R', 'C'), c_gettriggercount);
    cl->EndCmds();
    return true;
}

void rollerFini() {}

void* rollerNew() { return n_new_object<rwRoller>(); }

}  // namespace

// C linkage keeps the name unmangled, so it can be found by its plain name.
extern "C" void n_addmodules(nKernelServer* ks) { ks->AddModule("rwroller", rollerInit, rollerFini, rollerNew); }

extern "C" void n_remmodules(nKernelServer*) {}
