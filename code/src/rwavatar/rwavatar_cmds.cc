// Package rwavatar: the class "rwavatar" (rwAvatar) and its script commands.

#include "kernel/nkernelserver.h"
#include "rwavatar.h"

namespace {

// Lets scripts drive the avatar object: small adapters turn each script command into one call on
// rwAvatar, and the functions at the end register them with the kernel. An adapter gets the object
// as an untyped pointer, reads its arguments from the command's In side and puts a result, if
// there is one, on the Out side. Loading runs n_addmodules, which hands over the init, fini and
// new hooks; avatarInit then fills the command table that leads scripts to the adapters.
void c_start(void* o, nCmd*) { n_self<rwAvatar>(o)->Start(); }
void c_stop(void* o, nCmd*) { n_self<rwAvatar>(o)->Stop(); }
void c_setpause(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetPause(cmd->In()->GetB()); }
void c_startsinglestep(void* o, nCmd*) { n_self<rwAvatar>(o)->StartSingleStep(); }
void c_rendersinglestep(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<rwAvatar>(o)->RenderSingleStep()); }
void c_setsleep(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetSleep(cmd->In()->GetF()); }
// GetSleep gives a double but script numbers are floats, so the default 0.01 comes back as the
// nearest float, not the exact double.
void c_getsleep(void* o, nCmd* cmd) { cmd->Out()->SetF((float)n_self<rwAvatar>(o)->GetSleep()); }
void c_setgrid(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetGrid(cmd->In()->GetB()); }
void c_getgrid(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<rwAvatar>(o)->GetGrid()); }
void c_renderframe(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->RenderFrame(cmd->In()->GetF()); }
void c_setlinpower(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetLinPower(cmd->In()->GetF()); }
void c_setangpower(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetAngPower(cmd->In()->GetF()); }
// SetHeartbeatFunc copies the text into its own std::string, so the argument need not outlive the
// command.
void c_setheartbeatfunc(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetHeartbeatFunc(cmd->In()->GetS()); }
void c_setfreeze(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetFreeze(cmd->In()->GetB()); }
// Each read takes the next argument, so the three go into locals first: C++ leaves the evaluation
// order of call arguments open, and reading them inside the call could swap x and z. With "same
// 12.5 -3", world is "same", x is 12.5 and z is -3.
void c_setportal(void* o, nCmd* cmd) {
    const char* world = cmd->In()->GetS();
    float x = cmd->In()->GetF();
    float z = cmd->In()->GetF();
    n_self<rwAvatar>(o)->SetPortal(world, x, z);
}
void c_setcenter(void* o, nCmd* cmd) { n_self<rwAvatar>(o)->SetCenter(cmd->In()->GetF()); }
void c_getcenter(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<rwAvatar>(o)->GetCenter()); }
void c_attachcamera(void* o, nCmd*) { n_self<rwAvatar>(o)->AttachCamera(); }
void c_detachcamera(void* o, nCmd*) { n_self<rwAvatar>(o)->DetachCamera(); }
void c_usetools(void* o, nCmd*) { n_self<rwAvatar>(o)->UseTools(); }

bool avatarInit(nClass* cl, nKernelServer* ks) {
    // The pointer is static, shared by every rwAvatar. Portal and UseTools use it without a null
    // test, so it must be set before they run.
    rwAvatar::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // A prototype reads result types, name, argument types, with v for none. Start's bool
    // therefore does not reach the script.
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
    cl->AddCmd("v_setlinpower_f", N_FOURCC('S', 'L', 'P', 'O'), c_setlinpower);
    cl->AddCmd("v_setangpower_f", N_FOURCC('S', 'A', 'P', 'O'), c_setangpower);
    cl->AddCmd("v_setheartbeatfunc_s", N_FOURCC('S', 'H', 'B', 'F'), c_setheartbeatfunc);
    cl->AddCmd("v_setfreeze_b", N_FOURCC('S', 'F', 'R', 'Z'), c_setfreeze);
    // The letters sff must match the string, float, float order in which c_setportal reads; change
    // both together.
    cl->AddCmd("v_setportal_sff", N_FOURCC('P', 'O', 'R', 'T'), c_setportal);
    cl->AddCmd("v_setcenter_f", N_FOURCC('S', 'C', 'T', 'R'), c_setcenter);
    cl->AddCmd("f_getcenter_v", N_FOURCC('G', 'C', 'T', 'R'), c_getcenter);
    cl->AddCmd("v_attachcamera_v", N_FOURCC('A', 'T', 'C', 'M'), c_attachcamera);
    cl->AddCmd("v_detachcamera_v", N_FOURCC('D', 'T', 'C', 'M'), c_detachcamera);
    cl->AddCmd("v_usetools_v", N_FOURCC('U', 'S', 'E', 'T'), c_usetools);
    cl->EndCmds();
    return true;
}

// Empty because avatarInit allocates nothing itself that would need freeing here.
void avatarFini() {}

void* avatarNew() { return n_new_object<rwAvatar>(); }

}  // namespace

// C linkage keeps the symbol name unmangled, so it can be found by its plain name.
extern "C" void n_addmodules(nKernelServer* ks) { ks->AddModule("rwavatar", avatarInit, avatarFini, avatarNew); }

extern "C" void n_remmodules(nKernelServer*) {}
