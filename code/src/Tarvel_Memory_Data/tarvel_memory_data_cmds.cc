// Package Tarvel_Memory_Data: the class "Tarvel_Memory_Data"
// (Tarvel_Memory_DataServer) and its script commands.

#include "kernel/nkernelserver.h"
#include "tarvel_memory_dataserver.h"

namespace {

// Each command handler gets its object as an untyped pointer, which this turns back into the class
// that n_create makes.
Tarvel_Memory_DataServer* self(void* o) { return n_self<Tarvel_Memory_DataServer>(o); }

void setwaypt(void* o, nCmd* cmd) {
    // Arguments are taken in the order the script gave them, so x and z are read in separate
    // statements: C++ leaves the order of evaluation within one call's argument list open, and the
    // two could swap.
    float x = cmd->In()->GetF();
    float z = cmd->In()->GetF();
    self(o)->setWaypt(x, z);
}
void setontarget(void* o, nCmd* cmd) { self(o)->setOnTarget(cmd->In()->GetB()); }
void getsessionended(void* o, nCmd* cmd) { cmd->Out()->SetB(self(o)->getSessionEnded()); }
// Whole seconds, as for the probe time, whereas the trial itself is counted in 10 ms ticks.
void settraintime(void* o, nCmd* cmd) { self(o)->setTrainTime(cmd->In()->GetI()); }
void setprobetime(void* o, nCmd* cmd) { self(o)->setProbeTime(cmd->In()->GetI()); }
void setquadrant(void* o, nCmd* cmd) { self(o)->setQuadrant(cmd->In()->GetI()); }

// What the research-world launcher and the world's scripts call besides.
void setworld(void* o, nCmd* cmd) { self(o)->setWorld(cmd->In()->GetS()); }
// getWorld returns a temporary string, so this pointer is valid only until the statement ends.
void getworld(void* o, nCmd* cmd) { cmd->Out()->SetS(self(o)->getWorld().c_str()); }
void settrainmode(void* o, nCmd* cmd) { self(o)->setTrainMode(cmd->In()->GetB()); }
void gettrainmode(void* o, nCmd* cmd) { cmd->Out()->SetB(self(o)->getTrainMode()); }
// Reads must follow the "sii" of the registered signature: prefix, session index, target.
void startlogfor(void* o, nCmd* cmd) {
    std::string prefix = cmd->In()->GetS();
    int session = cmd->In()->GetI();
    int target = cmd->In()->GetI();
    self(o)->startLog(prefix.c_str(), session, target);
}

}  // namespace

extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    Tarvel_Memory_DataServer::kernelServer = ks;
    ks->AddClass("hxdata", cl);
    cl->BeginCmds();
    // The signature gives result, script name and arguments: "v_setwaypt_ff" returns nothing and
    // takes two floats, so setwaypt calls GetF twice. Change a handler and its signature together.
    cl->AddCmd("v_setwaypt_ff", N_FOURCC('S', 'W', 'P', 'T'), setwaypt);
    cl->AddCmd("v_setontarget_b", N_FOURCC('S', 'O', 'N', 'T'), setontarget);
    cl->AddCmd("b_getsessionended_v", N_FOURCC('G', 'S', 'E', 'N'), getsessionended);
    cl->AddCmd("v_settraintime_i", N_FOURCC('S', 'T', 'R', 'T'), settraintime);
    cl->AddCmd("v_setprobetime_i", N_FOURCC('S', 'P', 'R', 'T'), setprobetime);
    cl->AddCmd("v_setquadrant_i", N_FOURCC('S', 'Q', 'D', 'R'), setquadrant);
    cl->AddCmd("v_setworld_s", N_FOURCC('S', 'W', 'L', 'D'), setworld);
    cl->AddCmd("s_getworld_v", N_FOURCC('G', 'W', 'L', 'D'), getworld);
    cl->AddCmd("v_settrainmode_b", N_FOURCC('S', 'T', 'M', 'D'), settrainmode);
    cl->AddCmd("b_gettrainmode_v", N_FOURCC('G', 'T', 'M', 'D'), gettrainmode);
    cl->AddCmd("v_startlog_sii", N_FOURCC('S', 'L', 'G', 'T'), startlogfor);
    cl->EndCmds();
    return true;
}

extern "C" void n_fini() {}

extern "C" void* n_create() { return n_new_object<Tarvel_Memory_DataServer>(); }

extern "C" const char* n_version() { return "unknown"; }
