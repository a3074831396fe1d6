// Script interface of hxrenderhandler.

#include "hxcore/hxrenderhandler.h"
#include "kernel/nkernelserver.h"

namespace {

hxRenderHandler* self(void* o) { return n_self<hxRenderHandler>(o); }

void c_start(void* o, nCmd*) { self(o)->Start(); }
void c_stop(void* o, nCmd*) { self(o)->Stop(); }
void c_setpause(void* o, nCmd* c) { self(o)->SetPause(c->In()->GetB()); }
void c_startsinglestep(void* o, nCmd*) { self(o)->StartSingleStep(); }
void c_rendersinglestep(void* o, nCmd* c) { c->Out()->SetB(self(o)->RenderSingleStep()); }
void c_setsleep(void* o, nCmd* c) { self(o)->SetSleep(c->In()->GetF()); }
void c_getsleep(void* o, nCmd* c) { c->Out()->SetF(self(o)->GetSleep()); }
void c_setgrid(void* o, nCmd* c) { self(o)->SetGrid(c->In()->GetB()); }
void c_getgrid(void* o, nCmd* c) { c->Out()->SetB(self(o)->GetGrid()); }
void c_renderframe(void* o, nCmd* c) { self(o)->RenderFrame(c->In()->GetF()); }
void c_setheartbeatfunc(void* o, nCmd* c) { self(o)->setHeartBeatFunc(c->In()->GetS()); }
void c_setfreeze(void* o, nCmd* c) { self(o)->setFreeze(c->In()->GetB()); }

}  // namespace

bool n_hxrenderhandler_init(nClass* cl, nKernelServer* ks) {
    hxRenderHandler::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_start_v", N_FOURCC('S', 'T', 'R', 'T'), c_start);
    cl->AddCmd("v_stop_v", N_FOURCC('S', 'T', 'O', 'P'), c_stop);
    cl->AddCmd("v_setpause_b", N_FOURCC('P', 'A', 'U', 'S'), c_setpause);
    cl->AddCmd("v_startsinglestep_v", N_FOURCC('S', 'R', 'T', 'S'), c_startsinglestep);
    cl->AddCmd("b_rendersinglestep_v", N_FOURCC('R', 'S', 'N', 'G'), c_rendersinglestep);
    cl->AddCmd("v_setsleep_f", N_FOURCC('S', 'S', 'L', 'P'), c_setsleep);
    cl->AddCmd("f_getsleep_v", N_FOURCC('G', 'S', 'L', 'P'), c_getsleep);
    cl->AddCmd("v_setgrid_b", N_FOURCC('S', 'G', 'R', 'D'), c_setgrid);
    cl->AddCmd("b_getgrid_v", N_FOURCC('G', 'G', 'R', 'D'), c_getgrid);
    cl->AddCmd("v_renderframe_f", N_FOURCC('R', 'F', 'R', 'M'), c_renderframe);
    cl->AddCmd("v_setheartbeatfunc_s", N_FOURCC('S', 'H', 'B', 'F'), c_setheartbeatfunc);
    cl->AddCmd("v_setfreeze_b", N_FOURCC('S', 'F', 'R', 'Z'), c_setfreeze);
    cl->EndCmds();
    return true;
}

void* n_hxrenderhandler_new() { return n_new_object<hxRenderHandler>(); }
