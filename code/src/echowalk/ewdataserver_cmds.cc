// Script interface of ewdataserver: hxdata's commands and takelogreport.

#include "echowalk/ewdataserver.h"
#include "echowalk/ewpkg.h"
#include "kernel/nkernelserver.h"

namespace {
void c_takelogreport(void* o, nCmd* c) { c->Out()->SetS(n_self<ewDataServer>(o)->takeLogReport()); }
}  // namespace

bool n_ewdataserver_init(nClass* cl, nKernelServer* ks) {
    ewDataServer::kernelServer = ks;
    ks->AddClass("hxdata", cl);
    cl->BeginCmds();
    cl->AddCmd("s_takelogreport_v", N_FOURCC('T', 'L', 'R', 'P'), c_takelogreport);
    cl->EndCmds();
    return true;
}

void n_ewdataserver_fini() {}

void* n_ewdataserver_new() { return n_new_object<ewDataServer>(); }
