// Package Tarvel_Anxiety_Data: the class "Tarvel_Anxiety_Data"
// (Tarvel_Anxiety_DataServer) and its script commands.

#include "kernel/nkernelserver.h"
#include "tarvel_anxiety_dataserver.h"

namespace {

Tarvel_Anxiety_DataServer* self(void* o) { return n_self<Tarvel_Anxiety_DataServer>(o); }

void getsessionended(void* o, nCmd* cmd) { cmd->Out()->SetB(self(o)->getSessionEnded()); }
// The argument is in whole seconds; setTrainTime turns it into ticks.
void settraintime(void* o, nCmd* cmd) { self(o)->setTrainTime(cmd->In()->GetI()); }
// What the research-world launcher calls besides.
void startlogfor(void* o, nCmd* cmd) {
    // The text is copied first, so the pointer given to startLog stays good for the whole call.
    std::string prefix = cmd->In()->GetS();
    self(o)->startLog(prefix.c_str());
}

}  // namespace

extern "C" bool n_init(nClass* cl, nKernelServer* ks) {
    Tarvel_Anxiety_DataServer::kernelServer = ks;
    ks->AddClass("hxdata", cl);
    cl->BeginCmds();
    // The letters around each name give the result and argument types and must match the handler:
    // b_..._v goes with SetB and no input, v_..._i with GetI, v_..._s with GetS.
    cl->AddCmd("b_getsessionended_v", N_FOURCC('G', 'S', 'E', 'N'), getsessionended);
    cl->AddCmd("v_settraintime_i", N_FOURCC('S', 'T', 'R', 'T'), settraintime);
    cl->AddCmd("v_startlog_s", N_FOURCC('S', 'L', 'G', 'P'), startlogfor);
    cl->EndCmds();
    return true;
}

extern "C" void n_fini() {}

extern "C" void* n_create() { return n_new_object<Tarvel_Anxiety_DataServer>(); }

extern "C" const char* n_version() { return "unknown"; }
